#pragma once

#include "networksource.h"

#include <QHash>

namespace camloom {

// RTSP cameras, read through ffmpeg. ffmpeg never sees an address on its command line, where any local user
// can read it in the process list: it gets a one-line concat script on its standard input ("-f concat -i
// pipe:0") naming the address, with the RTSP options beside it. Only RTSP and the transports under it are
// allowed to open, so a script could not make ffmpeg read a file either. What ffmpeg then says on its error
// output is redacted before it is logged.
//
// A camera is asked for its codec first (once per address): Motion-JPEG passes through to the tile, anything
// else becomes Motion-JPEG at its own size; H.264 and H.265 are recorded by copying the camera's own video.
class RtspSource : public NetworkSource
{
    Q_OBJECT

public:
    using NetworkSource::NetworkSource;

    QString name() const override { return QStringLiteral("rtsp"); }
    QCoro::Task<StreamInfo> probe(NetworkAddress address) override;
    void forget(const QString &id) override { m_streams.remove(id); }
    QCoro::Task<CaptureLaunch> captureWorker(CameraDevice device, CaptureMode mode, QObject *childOwner,
                                             QObject *parent) override;
    QCoro::Task<RecordingPlan> recordingPlan(CameraDevice device, RecordingRequest request) override;

    // ffmpeg's input options for a stream named on standard input, and that input.
    static QStringList inputArguments();
    static QByteArray inputScript(const NetworkAddress &address, std::chrono::milliseconds timeout);

private:
    // From the last probe of this address, or a new probe.
    QCoro::Task<StreamInfo> streamInfo(QString id, NetworkAddress address);

    struct Known
    {
        QString addressText;
        StreamInfo info;
    };
    QHash<QString, Known> m_streams; // camera id -> what its address gave
};

} // namespace camloom
