#pragma once

#include "camera/device/cameradevice.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace camloom {

class FFmpegCameraService;
class FrameStream;
class LoggingService;
class NetworkCameraStore;

// The facade the rest of the app calls: it lists this machine's devices followed by the network cameras,
// and turns an empty listing into a placeholder device, so the interface always has something to show.
class CameraService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("CameraService");

    CameraService(LoggingService *log, FFmpegCameraService *ffmpeg, QObject *parent = nullptr);

    FFmpegCameraService *ffmpeg() const { return m_ffmpeg; }
    // The network cameras to list after the devices (and to capture, record and snapshot).
    void setNetworkCameras(const NetworkCameraStore *store);
    const QList<CameraDevice> &devices() const { return m_devices; }

    // Never fails. Quiet, it logs only failures: the hot-plug refresh lists devices often.
    QCoro::Task<QList<CameraDevice>> enumerateDevices(bool quiet = false);

    // The device's live frame stream; null for placeholders. See FFmpegCameraService::startCapture.
    FrameStream *startDesktopCapture(const CameraDevice &device);
    QCoro::Task<> stopDesktopCapture(QString deviceId);
    // See FFmpegCameraService::startTileCapture and releaseMainStream.
    FrameStream *startTileCapture(const CameraDevice &device);
    QCoro::Task<> releaseMainStream(QString deviceId);

    // The output path once recording runs, or nothing (at once for placeholders).
    QCoro::Task<std::optional<QString>> startDesktopRecording(CameraDevice device, QString outputPath);
    QCoro::Task<> stopDesktopRecording(QString deviceId);
    // PNG bytes, or nothing (at once for placeholders).
    QCoro::Task<std::optional<QByteArray>> takeDesktopSnapshot(CameraDevice device);

    // Empties the device list and stops every capture and recording. Callers need not wait for it.
    QCoro::Task<> dispose();

private:
    LoggingService *m_log;
    FFmpegCameraService *m_ffmpeg;
    QPointer<const NetworkCameraStore> m_networkCameras;
    QList<CameraDevice> m_devices;
};

} // namespace camloom
