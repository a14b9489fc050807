#pragma once

#include "localsource.h"

namespace camloom {

class AvFoundationSource : public LocalSource
{
public:
    QString name() const override { return QStringLiteral("avfoundation"); }
    QString foundSuffix() const override { return QStringLiteral(" on macOS"); }
    QStringList listArguments() const override;
    QList<CameraDevice> parseListing(const QString &standardOutput,
                                     const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<double> frameRate) const override;
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
    // Opening the camera in a mode it has not got makes ffmpeg list the ones it has ("Supported modes:").
    static QStringList modeProbeArguments(const QString &input);
    // macOS lets several sessions share a camera, and the still is larger than the live picture.
    bool recordsFromLiveCapture() const override { return false; }
};

} // namespace camloom
