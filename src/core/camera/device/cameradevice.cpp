#include "cameradevice.h"

namespace camloom {

QString CameraDevice::toString() const
{
    return QStringLiteral("CameraDevice(") + id + QStringLiteral(": ") + name + QLatin1Char(')');
}

CameraDevice CameraDevice::noCameras()
{
    return {NoCamerasId, QStringLiteral("No cameras detected"), std::nullopt, {}};
}

CameraDevice CameraDevice::noFFmpeg()
{
    return {NoFFmpegId, QStringLiteral("FFmpeg required for desktop cameras"), std::nullopt, {}};
}

} // namespace camloom
