#pragma once

#include "networksource.h"

class QNetworkAccessManager;

namespace camloom {

// Motion-JPEG cameras over HTTP(S), another Camloom's share among them, read by the app itself: their
// pictures pass through to the tile as they come, and recordings are encoded from them here.
class HttpMjpegSource : public NetworkSource
{
    Q_OBJECT

public:
    using NetworkSource::NetworkSource;

    QString name() const override { return QStringLiteral("http"); }
    QNetworkAccessManager *network();
    QCoro::Task<StreamInfo> probe(NetworkAddress address) override;
    QCoro::Task<CaptureLaunch> captureWorker(CameraDevice device, CaptureMode mode, QObject *childOwner,
                                             QObject *parent) override;
    QCoro::Task<RecordingPlan> recordingPlan(CameraDevice device, RecordingRequest request) override;

private:
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace camloom
