/*
 * Lists the cameras and passes capture, recording and snapshot requests on to FFmpegCameraService.
 * A listing waits for the local devices, then reads the network store, and asks whether ffmpeg is
 * there only when both came up empty. The result is kept in m_devices and the caller gets a copy.
 * Starts and snapshots turn away a device that is not an FFmpeg device; stops take a bare id and
 * pass it straight on.
 */
#include "cameraservice.h"

#include "camera/network/networkcamerastore.h"
#include "ffmpegcameraservice.h"
#include "log/loggingservice.h"

#include <QPointer>

#include <exception>

namespace camloom {

CameraService::CameraService(LoggingService *log, FFmpegCameraService *ffmpeg, QObject *parent)
    : QObject(parent), m_log(log), m_ffmpeg(ffmpeg)
{
}

void CameraService::setNetworkCameras(const NetworkCameraStore *store)
{
    // Held by a QPointer, so a store deleted later reads as null and the listing goes on without
    // network cameras.
    m_networkCameras = store;
    m_ffmpeg->setNetworkCameras(store);
}

QCoro::Task<QList<CameraDevice>> CameraService::enumerateDevices(bool quiet)
{
    QPointer<CameraService> self(this);
    try {
        if (!quiet)
            m_log->info(Tag, QStringLiteral("Enumerating camera devices..."));
        // Cleared before the wait: devices() is empty while the listing runs, and stays so if the
        // awaited call throws.
        m_devices.clear();
        const QList<CameraDevice> found = co_await m_ffmpeg->enumerateDevices(quiet);
        if (!self)
            co_return {};
        // Read after the wait, so the store is asked for its cameras as they are now. Two local
        // and one network camera give three entries; none and one give just the one.
        const QList<CameraDevice> network =
            m_networkCameras ? m_networkCameras->devices() : QList<CameraDevice>{};
        if (!found.isEmpty()) {
            m_devices.append(found);
            if (!quiet)
                m_log->info(Tag, QStringLiteral("Found %1 camera(s) via FFmpeg").arg(found.size()));
        } else if (network.isEmpty()) {
            const bool available = co_await m_ffmpeg->isFFmpegAvailable();
            if (!self)
                co_return {};
            if (available) {
                m_devices.append(CameraDevice::noCameras());
            } else {
                if (!quiet)
                    m_log->warn(Tag,
                                QStringLiteral("FFmpeg not found \u2014 install FFmpeg for camera support"));
                m_devices.append(CameraDevice::noFFmpeg());
            }
        }
        // With network cameras to show, no placeholder says there are none.
        m_devices.append(network);
        // A copy: QCoro moves from whatever co_return names, and the list must stay ours.
        co_return QList<CameraDevice>(m_devices);
    } catch (const std::exception &e) {
        // The exception can come out of a wait that outlived this object, and m_log is a member,
        // so it is touched only while self holds.
        if (self)
            m_log->error(Tag, QStringLiteral("Failed to enumerate devices: ") + QString::fromUtf8(e.what()),
                         QStringLiteral("at CameraService::enumerateDevices"));
        co_return {};
    }
}

FrameStream *CameraService::startDesktopCapture(const CameraDevice &device)
{
    return device.isFFmpegDevice() ? m_ffmpeg->startCapture(device) : nullptr;
}

QCoro::Task<> CameraService::stopDesktopCapture(QString deviceId)
{
    // Not a coroutine itself: the service's own task is handed back, and awaiting it waits for the
    // real stop.
    return m_ffmpeg->stopCapture(std::move(deviceId));
}

FrameStream *CameraService::startTileCapture(const CameraDevice &device)
{
    return device.isFFmpegDevice() ? m_ffmpeg->startTileCapture(device) : nullptr;
}

QCoro::Task<> CameraService::releaseMainStream(QString deviceId)
{
    return m_ffmpeg->releaseMainStream(std::move(deviceId));
}

QCoro::Task<std::optional<QString>> CameraService::startDesktopRecording(CameraDevice device,
                                                                         QString outputPath)
{
    if (!device.isFFmpegDevice())
        co_return std::nullopt;
    co_return co_await m_ffmpeg->startRecording(std::move(device), std::move(outputPath));
}

QCoro::Task<> CameraService::stopDesktopRecording(QString deviceId)
{
    return m_ffmpeg->stopRecording(std::move(deviceId));
}

QCoro::Task<std::optional<QByteArray>> CameraService::takeDesktopSnapshot(CameraDevice device)
{
    if (!device.isFFmpegDevice())
        co_return std::nullopt;
    co_return co_await m_ffmpeg->takeSnapshot(std::move(device));
}

QCoro::Task<> CameraService::dispose()
{
    // The list is emptied before the service begins to stop, so it is already empty when this call
    // returns its task.
    m_devices.clear();
    return m_ffmpeg->dispose();
}

} // namespace camloom
