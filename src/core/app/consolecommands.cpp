#include "consolecommands.h"

#include "appcontainer.h"
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/ffmpegcameraservice.h"
#include "log/loggingservice.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

namespace camloom::ConsoleCommands {

QCoro::Task<int> listDevices(AppContainer &container, QTextStream &out)
{
    // The same enumeration the window runs, placeholders included, so a script sees what a user would.
    const QList<CameraDevice> devices = co_await container.cameras()->enumerateDevices();
    for (const CameraDevice &device : devices)
        out << device.id << '\t' << device.name << '\n';
    out.flush();
    co_return 0;
}

namespace {

// The newest error the services logged: the one-line reason a failed camera command prints.
QString lastError(const LoggingService &log, const QString &fallback)
{
    const QList<LogEntry> entries = log.entries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->level == LogLevel::Error)
            return it->message;
    }
    return fallback;
}

// What ffmpeg last said on stderr about this device's recording, trimmed to one line.
QString lastRecordingStderr(const LoggingService &log, const QString &deviceId)
{
    const QString prefix = QLatin1Char('[') + deviceId + QStringLiteral(" rec stderr] ");
    const QList<LogEntry> entries = log.entries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->level == LogLevel::Verbose && it->message.startsWith(prefix)) {
            const QStringList lines = it->message.mid(prefix.size()).trimmed().split(QLatin1Char('\n'));
            return lines.last().trimmed();
        }
    }
    return {};
}

// Lists the devices and checks the id; prints the reason and returns false when it names no camera.
QCoro::Task<bool> findCamera(AppContainer &container, QString deviceId, QTextStream &err)
{
    CameraNotifier *notifier = container.cameraNotifier();
    co_await notifier->loadDevices();
    const CameraState &state = notifier->state();
    const std::optional<CameraDevice> device = state.device(deviceId);
    if (device && device->isFFmpegDevice())
        co_return true;
    err << "camloom: Device not found: " << deviceId;
    // A placeholder says why there are no cameras at all.
    if (state.devices.size() == 1 && !state.devices.first().isFFmpegDevice())
        err << " (" << state.devices.first().name << ')';
    err << '\n';
    err.flush();
    co_return false;
}

} // namespace

QCoro::Task<int> snapshot(AppContainer &container, QString deviceId, QTextStream &out, QTextStream &err)
{
    if (!co_await findCamera(container, deviceId, err))
        co_return 1;
    CameraNotifier *notifier = container.cameraNotifier();
    const std::optional<QByteArray> png = co_await notifier->takeSnapshot(deviceId);
    if (!png || notifier->lastSnapshotPath().isEmpty()) {
        err << "camloom: " << lastError(*container.logging(), QStringLiteral("Snapshot failed")) << '\n';
        err.flush();
        co_return 1;
    }
    out << notifier->lastSnapshotPath() << '\n';
    out.flush();
    co_return 0;
}

QCoro::Task<int> record(AppContainer &container, QString deviceId, double seconds, QTextStream &out,
                        QTextStream &err)
{
    if (!co_await findCamera(container, deviceId, err))
        co_return 1;
    CameraNotifier *notifier = container.cameraNotifier();
    FFmpegCameraService *ffmpeg = container.ffmpeg();

    QString path;
    std::optional<int> exitCode;
    QObject guard;
    QObject::connect(notifier, &CameraNotifier::recordingStarted, &guard,
                     [&](const QString &id, const QString &started) {
                         if (id == deviceId)
                             path = started;
                     });
    QObject::connect(ffmpeg, &FFmpegCameraService::recordingFinished, &guard,
                     [&](const QString &id, int code) {
                         if (id == deviceId)
                             exitCode = code;
                     });

    co_await notifier->startRecording(deviceId);
    if (path.isEmpty()) {
        err << "camloom: " << lastError(*container.logging(), QStringLiteral("Recording did not start"))
            << '\n';
        err.flush();
        co_return 1;
    }
    QElapsedTimer recording;
    recording.start();
    const qint64 length = qint64(seconds * 1000);
    while (recording.elapsed() < length && !exitCode)
        co_await QCoro::sleepFor(
            std::chrono::milliseconds(std::min<qint64>(length - recording.elapsed(), 100)));
    if (exitCode) {
        // ffmpeg gave up on its own: the camera failed or the file could not be written.
        const QString said = lastRecordingStderr(*container.logging(), deviceId);
        err << "camloom: ffmpeg stopped recording after "
            << QString::number(recording.elapsed() / 1000.0, 'f', 1) << " s (exit " << *exitCode << ')'
            << (said.isEmpty() ? QString() : QStringLiteral(": ") + said) << '\n';
        err.flush();
        co_await notifier->stopRecording(deviceId);
        co_return 1;
    }
    co_await notifier->stopRecording(deviceId);
    for (int i = 0; i < 50 && !exitCode; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const QFileInfo file(path);
    if (!file.exists() || file.size() == 0) {
        err << "camloom: ffmpeg wrote no recording to " << path << '\n';
        err.flush();
        co_return 1;
    }
    out << path << '\n';
    out.flush();
    co_return 0;
}

} // namespace camloom::ConsoleCommands
