#include "consolecommands.h"

#include "appcontainer.h"
#include "audio/audionotifier.h"
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/media/livesnapshot.h"
#include "camera/network/networkcamerastore.h"
#include "log/loggingservice.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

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

QCoro::Task<int> listAudio(AppContainer &container, QTextStream &out)
{
    AudioNotifier *audio = container.audioNotifier();
    co_await audio->loadDevices();
    for (const AudioDevice &device : audio->state().inputDevices)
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
    const CameraNotifier::SnapshotOutcome outcome = co_await container.cameraNotifier()->snapshot(deviceId);
    if (outcome.path.isEmpty()) {
        err << "camloom: Snapshot failed: " << outcome.error << '\n';
        err.flush();
        co_return 1;
    }
    out << outcome.path << '\n';
    out.flush();
    co_return 0;
}

QCoro::Task<int> record(AppContainer &container, QString deviceId, double seconds, QTextStream &out,
                        QTextStream &err)
{
    if (!co_await findCamera(container, deviceId, err))
        co_return 1;
    // The microphone and the "Record sound" choice, as the window would have them.
    co_await container.audioNotifier()->loadDevices();
    CameraNotifier *notifier = container.cameraNotifier();
    FFmpegCameraService *ffmpeg = container.ffmpeg();

    QString path;
    QString failure;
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
    QObject::connect(notifier, &CameraNotifier::recordingFailed, &guard,
                     [&](const QString &id, const QString &reason) {
                         if (id == deviceId && failure.isEmpty())
                             failure = reason;
                     });
    // Recording from the live picture: a camera that fails before its first frame would otherwise be
    // waited for the whole duration.
    bool cameraFailed = false;
    QObject::connect(ffmpeg, &FFmpegCameraService::captureReconnecting, &guard,
                     [&](const QString &id, bool reconnecting) {
                         if (id == deviceId && reconnecting)
                             cameraFailed = true;
                     });

    // From the live picture, the clock starts with the camera's first frame: starting a camera takes a
    // moment, and a recording of S seconds should hold S seconds of picture.
    QPointer<FrameStream> live = ffmpeg->usesLiveCapture() ? notifier->streamFor(deviceId) : nullptr;
    if (live) {
        const std::optional<QByteArray> first =
            co_await LiveSnapshot::nextFrame(live, std::chrono::seconds(20));
        if (!first) {
            const QString why = ffmpeg->lastCaptureError(deviceId);
            err << "camloom: Recording failed: "
                << (why.isEmpty() ? QStringLiteral("no picture from the camera") : why) << '\n';
            err.flush();
            co_await ffmpeg->stopCapture(deviceId);
            co_return 1;
        }
    }
    // The microphone opens beside the camera; its sound then starts with the first picture.
    for (int i = 0; i < 50 && ffmpeg->isSoundOpening(); ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    // The capture was started for the recording alone; it ends with it.
    const auto endCapture = [ffmpeg, deviceId, live]() -> QCoro::Task<> {
        if (live)
            co_await ffmpeg->stopCapture(deviceId);
    };

    co_await notifier->startRecording(deviceId);
    if (path.isEmpty()) {
        err << "camloom: Recording failed: "
            << (failure.isEmpty() ? lastError(*container.logging(), QStringLiteral("it did not start"))
                                  : failure)
            << '\n';
        err.flush();
        co_await endCapture();
        co_return 1;
    }
    QElapsedTimer recording;
    recording.start();
    const qint64 length = qint64(seconds * 1000);
    while (recording.elapsed() < length && !exitCode && !cameraFailed)
        co_await QCoro::sleepFor(
            std::chrono::milliseconds(std::min<qint64>(length - recording.elapsed(), 100)));
    if (exitCode || cameraFailed) {
        // ffmpeg gave up on its own: the camera failed or the file could not be written.
        const qint64 elapsed = recording.elapsed();
        co_await notifier->stopRecording(deviceId);
        for (int i = 0; i < 50 && failure.isEmpty(); ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (failure.isEmpty())
            failure = ffmpeg->lastCaptureError(deviceId);
        err << "camloom: Recording stopped after " << QString::number(elapsed / 1000.0, 'f', 1) << " s"
            << (exitCode ? QStringLiteral(" (exit %1)").arg(*exitCode) : QString())
            << (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure) << '\n';
        err.flush();
        co_await endCapture();
        co_return 1;
    }
    co_await notifier->stopRecording(deviceId);
    for (int i = 0; i < 50 && !exitCode; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const QFileInfo file(path);
    if (!failure.isEmpty() || !file.exists() || file.size() == 0) {
        err << "camloom: Recording failed: "
            << (failure.isEmpty() ? QStringLiteral("ffmpeg wrote nothing to ") + path : failure) << '\n';
        err.flush();
        co_await endCapture();
        co_return 1;
    }
    co_await endCapture();
    out << path << '\n';
    out.flush();
    co_return 0;
}

QCoro::Task<int> addCamera(AppContainer &container, QString name, QString address, QTextStream &in,
                           QTextStream &out, QTextStream &err, QString small)
{
    if (address == QLatin1String("-"))
        address = in.readLine();
    if (small == QLatin1String("-"))
        small = in.readLine();
    // Checked before anything is written; the reason never quotes the address.
    const NetworkCameraStore::Outcome outcome =
        co_await container.networkCameras()->add(name, address, small);
    if (!outcome.ok()) {
        err << "camloom: " << outcome.error << '\n';
        err.flush();
        co_return 2;
    }
    out << outcome.id << '\n';
    out.flush();
    co_return 0;
}

QCoro::Task<int> removeCamera(AppContainer &container, QString id, QTextStream &out, QTextStream &err)
{
    const NetworkCameraStore::Outcome outcome = co_await container.networkCameras()->remove(id);
    if (!outcome.ok()) {
        err << "camloom: " << outcome.error << '\n';
        err.flush();
        co_return 1;
    }
    out << "Removed " << id << '\n';
    out.flush();
    co_return 0;
}

} // namespace camloom::ConsoleCommands
