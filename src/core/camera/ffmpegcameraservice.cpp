#include "ffmpegcameraservice.h"

#include "ffmpegchild.h"
#include "ffmpegprogram.h"
#include "firstsignal.h"
#include "framestream.h"
#include "log/loggingservice.h"
#include "mjpegsplitter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <exception>

namespace camloom {

namespace {

const QStringList QuietStart{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")};

} // namespace

struct FFmpegCameraService::Capture
{
    QString deviceId;
    CameraDevice device; // to start it again after its process ended on its own
    quint64 generation = 0;
    QPointer<FrameStream> stream;
    QPointer<FFmpegChild> child;
    MjpegSplitter splitter;
    bool warnedOversize = false;
    // Reconnecting: attempts since frames last flowed, and the pending wait.
    int attempts = 0;
    bool reconnecting = false;
    QPointer<QTimer> retry;
};

FFmpegCameraService::FFmpegCameraService(LoggingService *log, std::unique_ptr<CaptureBackend> backend,
                                         QObject *parent, std::chrono::milliseconds recordingStopGrace)
    : QObject(parent), m_log(log), m_backend(std::move(backend)), m_recordingStopGrace(recordingStopGrace)
{
}

FFmpegCameraService::~FFmpegCameraService()
{
    shutdown();
}

// --- discovery ----------------------------------------------------------------------------------------

QCoro::Task<bool> FFmpegCameraService::isFFmpegAvailable()
{
    // A named list: GCC 12 miscompiles a braced list passed straight to a co_await.
    const QStringList arguments{QStringLiteral("-version")};
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    co_return result.started && !result.timedOut && result.exitCode == 0;
}

QCoro::Task<QList<CameraDevice>> FFmpegCameraService::enumerateDevices(bool quiet)
{
    QPointer<FFmpegCameraService> self(this);
    try {
        if (!quiet)
            m_log->info(Tag, QStringLiteral("Enumerating cameras via FFmpeg..."));
        const bool available = co_await isFFmpegAvailable();
        if (!self)
            co_return {};
        if (!available) {
            if (!quiet)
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
        if (!quiet)
            m_log->info(Tag,
                        QStringLiteral("Found %1 camera(s)").arg(devices.size()) + m_backend->foundSuffix());
        co_return devices;
    } catch (const std::exception &e) {
        if (self)
            m_log->error(Tag, QStringLiteral("Failed to enumerate: ") + QString::fromUtf8(e.what()),
                         QStringLiteral("at FFmpegCameraService::enumerateDevices"));
        co_return {};
    }
}

// --- live capture -------------------------------------------------------------------------------------

FrameStream *FFmpegCameraService::startCapture(const CameraDevice &device)
{
    if (!device.isFFmpegDevice())
        return nullptr;
    const QString &id = device.id;
    if (m_captureProcesses.contains(id)) {
        const std::shared_ptr<Capture> controller = m_frameControllers.value(id);
        return controller ? controller->stream.data() : nullptr;
    }
    // A launch still on its way is shared too: a second process for the same camera would only fight the
    // first one for the device.
    if (const std::shared_ptr<Capture> launching = m_frameControllers.value(id);
        launching && launching->stream && !launching->stream->isClosed())
        return launching->stream;

    auto capture = std::make_shared<Capture>();
    capture->deviceId = id;
    capture->device = device;
    capture->generation = ++m_lastGeneration;
    auto *stream = new FrameStream(id, this);
    connect(stream, &FrameStream::closed, stream, &QObject::deleteLater);
    capture->stream = stream;
    m_frameControllers.insert(id, capture);
    launchCapture(device, capture);
    return stream;
}

QCoro::Task<> FFmpegCameraService::launchCapture(CameraDevice device, std::shared_ptr<Capture> capture)
{
    QPointer<FFmpegCameraService> self(this);
    const QStringList input = co_await m_backend->liveCaptureArguments(device);
    if (!self || !isCurrent(*capture))
        co_return; // stopped while the backend asked the device: nothing was started

    const QStringList arguments = QuietStart + input + QStringList{QStringLiteral("pipe:1")};
    m_log->info(Tag, QStringLiteral("Starting capture: ffmpeg ") + arguments.join(QLatin1Char(' ')));
    auto *child = new FFmpegChild(FFmpegChild::Kind::Capture, m_log, Tag,
                                  QLatin1Char('[') + device.id + QStringLiteral(" stderr] "), this);
    // A new process starts on a clean frame boundary.
    capture->splitter = MjpegSplitter(capture->splitter.maxFrameBytes());
    capture->child = child;
    // Each handler names its own process: after a reconnect the capture has a newer one.
    connect(child, &FFmpegChild::started, this, [this, capture, child] { onCaptureStarted(capture, child); });
    connect(child, &FFmpegChild::failedToStart, this,
            [this, capture, child](const QString &error) { onCaptureFailed(capture, child, error); });
    connect(child, &FFmpegChild::exited, this,
            [this, capture, child](int code) { onCaptureExited(capture, child, code); });
    connect(&child->process(), &QProcess::readyReadStandardOutput, this, [this, capture, child] {
        if (capture->child == child)
            readFrames(*capture);
    });
    connect(&child->process(), &QProcess::errorOccurred, this, [this, capture](QProcess::ProcessError error) {
        if (error == QProcess::ReadError && capture->child)
            m_log->error(Tag, QStringLiteral("Stream error for ") + capture->deviceId + QStringLiteral(": ") +
                                  capture->child->process().errorString());
    });
    child->start(arguments);
}

bool FFmpegCameraService::isCurrent(const Capture &capture) const
{
    const std::shared_ptr<Capture> controller = m_frameControllers.value(capture.deviceId);
    return controller && controller->generation == capture.generation;
}

void FFmpegCameraService::onCaptureStarted(const std::shared_ptr<Capture> &capture, FFmpegChild *child)
{
    const std::shared_ptr<Capture> running = m_captureProcesses.value(capture->deviceId);
    if (capture->child != child || !isCurrent(*capture) ||
        (running && running->generation != capture->generation)) {
        // Its capture was stopped (and maybe started anew) while this process was starting.
        child->terminate();
        return;
    }
    m_captureProcesses.insert(capture->deviceId, capture);
}

void FFmpegCameraService::onCaptureFailed(const std::shared_ptr<Capture> &capture, FFmpegChild *child,
                                          const QString &error)
{
    child->deleteLater();
    if (capture->child != child)
        return;
    m_log->error(Tag, QStringLiteral("Failed to start capture for ") + capture->deviceId +
                          QStringLiteral(": ") + error);
    if (scheduleReconnect(capture))
        return;
    if (capture->stream)
        capture->stream->close();
    if (isCurrent(*capture))
        m_frameControllers.remove(capture->deviceId);
}

void FFmpegCameraService::onCaptureExited(const std::shared_ptr<Capture> &capture, FFmpegChild *child,
                                          int exitCode)
{
    child->deleteLater();
    if (capture->child != child)
        return;           // an earlier process of a capture that has been started again
    readFrames(*capture); // whatever the pipe still held
    m_log->info(Tag, QStringLiteral("Capture process for ") + capture->deviceId +
                         QStringLiteral(" exited: ") + QString::number(exitCode));
    const std::shared_ptr<Capture> running = m_captureProcesses.value(capture->deviceId);
    if (running && running->generation == capture->generation)
        m_captureProcesses.remove(capture->deviceId);
    // Nobody stopped it: the camera was unplugged, or ffmpeg crashed. Keeping the last frame up as if it
    // were live would hide that; the stream stays open and the capture is started again after a wait.
    if (scheduleReconnect(capture))
        return;
    if (capture->stream)
        capture->stream->close();
    if (isCurrent(*capture))
        m_frameControllers.remove(capture->deviceId);
}

std::chrono::milliseconds FFmpegCameraService::reconnectDelay(int attempt)
{
    using namespace std::chrono_literals;
    if (attempt <= 4)
        return std::chrono::milliseconds(1000 << std::max(0, attempt - 1));
    return 10s;
}

bool FFmpegCameraService::isReconnecting(const QString &deviceId) const
{
    const std::shared_ptr<Capture> controller = m_frameControllers.value(deviceId);
    return controller && controller->reconnecting;
}

bool FFmpegCameraService::scheduleReconnect(const std::shared_ptr<Capture> &capture)
{
    if (!isCurrent(*capture) || !capture->stream || capture->stream->isClosed())
        return false;
    capture->child = nullptr;
    ++capture->attempts;
    if (!capture->reconnecting) {
        capture->reconnecting = true;
        Q_EMIT captureReconnecting(capture->deviceId, true);
    }
    cancelReconnect(*capture);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    capture->retry = timer;
    connect(timer, &QTimer::timeout, this, [this, capture, timer] {
        timer->deleteLater();
        if (capture->retry != timer || !isCurrent(*capture) || !capture->stream ||
            capture->stream->isClosed())
            return;
        m_log->info(Tag, QStringLiteral("Reconnecting capture for %1 (attempt %2)")
                             .arg(capture->deviceId)
                             .arg(capture->attempts));
        launchCapture(capture->device, capture);
    });
    const auto wait = reconnectDelay(capture->attempts);
    timer->start(std::chrono::milliseconds(qint64(double(wait.count()) * m_reconnectScale)));
    return true;
}

void FFmpegCameraService::cancelReconnect(Capture &capture)
{
    if (capture.retry) {
        capture.retry->stop();
        capture.retry->deleteLater();
    }
    capture.retry = nullptr;
}

void FFmpegCameraService::readFrames(Capture &capture)
{
    if (!capture.child)
        return;
    const QByteArray chunk = capture.child->process().readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    FrameStream *stream = capture.stream;
    bool anyFrame = false;
    capture.splitter.feed(chunk, [stream, &anyFrame](QByteArray &&frame) {
        anyFrame = true;
        if (stream)
            stream->publish(frame);
    });
    if (anyFrame && (capture.attempts > 0 || capture.reconnecting)) {
        capture.attempts = 0;
        if (capture.reconnecting) {
            capture.reconnecting = false;
            Q_EMIT captureReconnecting(capture.deviceId, false);
        }
    }
    if (!capture.warnedOversize && capture.splitter.oversizeDrops() > 0) {
        capture.warnedOversize = true;
        m_log->warn(Tag, QStringLiteral("Dropped a frame of ") + capture.deviceId +
                             QStringLiteral(" that grew past %1 MiB without an end marker")
                                 .arg(capture.splitter.maxFrameBytes() / (1024 * 1024)));
    }
}

QCoro::Task<> FFmpegCameraService::stopCapture(QString deviceId)
{
    if (const std::shared_ptr<Capture> running = m_captureProcesses.take(deviceId)) {
        if (running->child)
            running->child->terminate();
        m_log->info(Tag, QStringLiteral("Stopped capture for ") + deviceId);
    }
    const std::shared_ptr<Capture> controller = m_frameControllers.take(deviceId);
    if (controller) {
        cancelReconnect(*controller);
        if (controller->reconnecting) {
            controller->reconnecting = false;
            Q_EMIT captureReconnecting(deviceId, false);
        }
    }
    if (controller && controller->stream && !controller->stream->isClosed()) {
        FrameStream *stream = controller->stream;
        stream->close();
        // closed() is queued; this wait ends after the listeners connected before it have heard it.
        co_await FirstSignal(stream, &FrameStream::closed);
    }
}

qint64 FFmpegCameraService::captureProcessId(const QString &deviceId) const
{
    const std::shared_ptr<Capture> running = m_captureProcesses.value(deviceId);
    return running && running->child ? running->child->process().processId() : 0;
}

// --- recording and snapshots --------------------------------------------------------------------------

QStringList FFmpegCameraService::recordingArguments(const CameraDevice &device,
                                                    const QString &outputPath) const
{
    return QuietStart +
           m_backend->inputArguments(device, CaptureBackend::LiveSize, CaptureBackend::LiveFrameRate) +
           QStringList{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                       QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                       QStringLiteral("-y"),       outputPath};
}

QStringList FFmpegCameraService::snapshotArguments(const CameraDevice &device) const
{
    return QuietStart + m_backend->inputArguments(device, QSize(1920, 1080), std::nullopt) +
           QStringList{QStringLiteral("-frames:v"), QStringLiteral("1"),    QStringLiteral("-f"),
                       QStringLiteral("image2"),    QStringLiteral("-c:v"), QStringLiteral("png"),
                       QStringLiteral("pipe:1")};
}

QCoro::Task<std::optional<QString>> FFmpegCameraService::startRecording(CameraDevice device,
                                                                        QString outputPath)
{
    const QString id = device.id;
    // A launch in progress counts: two overlapping starts would otherwise both pass this test.
    if (m_recordingProcesses.contains(id) || m_recordingLaunches.contains(id)) {
        m_log->warn(Tag, QStringLiteral("Already recording ") + id);
        co_return std::nullopt;
    }
    QPointer<FFmpegCameraService> self(this);
    const QStringList arguments = recordingArguments(device, outputPath);
    m_log->info(Tag, QStringLiteral("Starting recording: ") + outputPath);

    QPointer<FFmpegChild> child =
        new FFmpegChild(FFmpegChild::Kind::Recording, m_log, Tag,
                        QLatin1Char('[') + id + QStringLiteral(" rec stderr] "), this);
    connect(child, &FFmpegChild::exited, this, [this, id, child = child.data()](int code) {
        m_log->info(Tag, QStringLiteral("Recording for ") + id + QStringLiteral(" finished: ") +
                             QString::number(code));
        // Only this recording's own entries: a stop followed by a new start has already replaced them.
        if (m_recordingProcesses.value(id) == child) {
            m_recordingProcesses.remove(id);
            m_recordingStartTimes.remove(id);
        }
        child->deleteLater();
        Q_EMIT recordingFinished(id, code);
    });
    m_recordingLaunches.insert(id);
    child->start(arguments);
    bool started = child->process().state() == QProcess::Running;
    if (child->process().state() == QProcess::Starting)
        started = co_await FirstSignal(child.data(), &FFmpegChild::started, &FFmpegChild::failedToStart) == 0;
    if (!self)
        co_return std::nullopt;
    m_recordingLaunches.remove(id);
    if (!child || !started) {
        const QString error =
            child ? child->process().errorString() : QStringLiteral("the process went away");
        m_log->error(Tag, QStringLiteral("Failed to start recording: ") + error);
        if (child) {
            child->terminate();
            child->deleteLater();
        }
        co_return std::nullopt;
    }
    m_recordingProcesses.insert(id, child);
    m_recordingStartTimes.insert(id, QDateTime::currentDateTime());
    co_return outputPath;
}

QCoro::Task<> FFmpegCameraService::stopRecording(QString deviceId)
{
    QPointer<FFmpegChild> child = m_recordingProcesses.take(deviceId);
    if (!child) {
        m_recordingStartTimes.remove(deviceId);
        co_return;
    }
    QPointer<FFmpegCameraService> self(this);
    child->finish();
    co_await QCoro::sleepFor(m_recordingStopGrace);
    if (!self)
        co_return;
    if (child)
        child->terminate();
    m_log->info(Tag, QStringLiteral("Stopped recording for ") + deviceId);
    // A recording started during the wait keeps its own start time.
    if (!m_recordingProcesses.contains(deviceId))
        m_recordingStartTimes.remove(deviceId);
}

std::optional<QDateTime> FFmpegCameraService::recordingStartTime(const QString &deviceId) const
{
    const auto it = m_recordingStartTimes.constFind(deviceId);
    if (it == m_recordingStartTimes.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QByteArray>> FFmpegCameraService::takeSnapshot(CameraDevice device)
{
    QPointer<FFmpegCameraService> self(this);
    const QStringList arguments = snapshotArguments(device);
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    if (!self)
        co_return std::nullopt;
    if (!result.started) {
        m_log->error(Tag, QStringLiteral("Snapshot error: ") + result.errorString);
        co_return std::nullopt;
    }
    if (result.exitCode != 0 || result.timedOut) {
        m_log->error(Tag, QStringLiteral("Snapshot failed: exit ") + QString::number(result.exitCode));
        co_return std::nullopt;
    }
    m_log->info(Tag, QStringLiteral("Snapshot captured: %1 bytes").arg(result.standardOutput.size()));
    co_return result.standardOutput;
}

// --- the end ------------------------------------------------------------------------------------------

QCoro::Task<> FFmpegCameraService::dispose()
{
    QPointer<FFmpegCameraService> self(this);
    // Launching captures too: left alone they would start after the disposal and run unseen.
    QStringList captures = m_captureProcesses.keys();
    for (const QString &id : m_frameControllers.keys()) {
        if (!captures.contains(id))
            captures.append(id);
    }
    for (const QString &id : std::as_const(captures)) {
        co_await stopCapture(id);
        if (!self)
            co_return;
    }
    const QStringList recordings = m_recordingProcesses.keys();
    for (const QString &id : recordings) {
        co_await stopRecording(id);
        if (!self)
            co_return;
    }
}

int FFmpegCameraService::runningChildCount() const
{
    int count = 0;
    const QList<FFmpegChild *> children = findChildren<FFmpegChild *>(Qt::FindDirectChildrenOnly);
    for (FFmpegChild *child : children)
        count += child->isRunning() ? 1 : 0;
    return count;
}

void FFmpegCameraService::shutdown()
{
    for (auto it = m_recordingProcesses.cbegin(); it != m_recordingProcesses.cend(); ++it) {
        if (*it)
            (*it)->finish();
        m_log->info(Tag, QStringLiteral("Stopped recording for ") + it.key());
    }
    m_recordingProcesses.clear();
    m_recordingStartTimes.clear();
    for (auto it = m_captureProcesses.cbegin(); it != m_captureProcesses.cend(); ++it)
        m_log->info(Tag, QStringLiteral("Stopped capture for ") + it.key());
    m_captureProcesses.clear();
    const QList<std::shared_ptr<Capture>> controllers = m_frameControllers.values();
    m_frameControllers.clear();
    for (const std::shared_ptr<Capture> &capture : controllers) {
        cancelReconnect(*capture);
        if (capture->stream)
            capture->stream->close();
    }

    // Every child, also those between a stop and their exit: captures end on SIGTERM at once, recordings
    // (which already have their "q") get the grace to write the end of their files.
    QList<QPointer<FFmpegChild>> children;
    for (FFmpegChild *child : findChildren<FFmpegChild *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isRunning())
            continue;
        if (child->kind() == FFmpegChild::Kind::Capture)
            child->terminate();
        children.append(child);
    }
    const QDeadlineTimer grace(m_recordingStopGrace);
    for (const QPointer<FFmpegChild> &child : std::as_const(children)) {
        if (child && child->isRunning())
            child->process().waitForFinished(int(std::max<qint64>(1, grace.remainingTime())));
    }
    for (const QPointer<FFmpegChild> &child : std::as_const(children)) {
        if (!child || !child->isRunning())
            continue;
        child->terminate();
        if (!child->process().waitForFinished(2000)) {
            child->process().kill();
            child->process().waitForFinished(2000);
        }
    }
}

} // namespace camloom
