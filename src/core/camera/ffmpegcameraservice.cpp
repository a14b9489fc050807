#include "ffmpegcameraservice.h"

#include "ffmpegprogram.h"
#include "log/loggingservice.h"

#include <QPointer>

#include <exception>

namespace camloom {

FFmpegCameraService::FFmpegCameraService(LoggingService *log, std::unique_ptr<CaptureBackend> backend,
                                         QObject *parent)
    : QObject(parent), m_log(log), m_backend(std::move(backend))
{
}

FFmpegCameraService::~FFmpegCameraService() = default;

QCoro::Task<bool> FFmpegCameraService::isFFmpegAvailable()
{
    // A named list: GCC 12 miscompiles a braced list passed straight to a co_await.
    const QStringList arguments{QStringLiteral("-version")};
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    co_return result.started && !result.timedOut && result.exitCode == 0;
}

QCoro::Task<QList<CameraDevice>> FFmpegCameraService::enumerateDevices()
{
    QPointer<FFmpegCameraService> self(this);
    try {
        m_log->info(Tag, QStringLiteral("Enumerating cameras via FFmpeg..."));
        const bool available = co_await isFFmpegAvailable();
        if (!self)
            co_return {};
        if (!available) {
            m_log->warn(Tag, QStringLiteral("FFmpeg not found in PATH"));
            co_return {};
        }
        QString out;
        QString err;
        const QStringList listArgs = m_backend->listArguments();
        if (!listArgs.isEmpty()) {
            // The exit code says nothing useful here: the AVFoundation listing always "fails" on its
            // dummy input.
            const ProcessResult listing = co_await FFmpegProgram::run(listArgs);
            if (!self)
                co_return {};
            out = QString::fromUtf8(listing.standardOutput);
            err = QString::fromUtf8(listing.standardError);
        }
        QList<CameraDevice> devices = m_backend->parseListing(out, err);
        m_log->info(Tag, QStringLiteral("Found %1 camera(s)").arg(devices.size()) + m_backend->foundSuffix());
        co_return devices;
    } catch (const std::exception &e) {
        if (self)
            m_log->error(Tag, QStringLiteral("Failed to enumerate: ") + QString::fromUtf8(e.what()),
                         QStringLiteral("at FFmpegCameraService::enumerateDevices"));
        co_return {};
    }
}

} // namespace camloom
