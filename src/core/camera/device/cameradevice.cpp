/*
 * Builds the placeholder rows, and compares and merges camera listings so that new network cameras
 * can replace the old ones in a listing already shown.
 */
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

bool CameraDevice::sameListing(const QList<CameraDevice> &a, const QList<CameraDevice> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Compared by position, so the same devices in another order count as different.
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].key() != b[i].key() ||
            a[i].subtitle != b[i].subtitle)
            return false;
    }
    return true;
}

QList<CameraDevice> CameraDevice::withNetworkCameras(const QList<CameraDevice> &shown,
                                                     const QList<CameraDevice> &network)
{
    QList<CameraDevice> devices;
    for (const CameraDevice &device : shown) {
        if (device.isFFmpegDevice() && !device.isNetwork())
            devices.append(device);
    }
    // Placeholders are kept only when no camera is left: a shown placeholder plus one network
    // camera gives just that camera, while a shown listing of network cameras alone, replaced by
    // none, gives an empty list.
    if (devices.isEmpty() && network.isEmpty()) {
        for (const CameraDevice &device : shown) {
            if (!device.isFFmpegDevice())
                devices.append(device);
        }
    }
    devices.append(network);
    return devices;
}

} // namespace camloom
