/*
 * Runs the ffmpeg capture processes and turns their standard output into JPEG frames on one stream
 * per camera. A request enters its capture in m_frameControllers and calls launch(); once the
 * process has started, the capture is entered in m_captureProcesses too, and its output goes
 * through readFrames(). A failed start or an exit ends in endOrReconnect(), which either schedules
 * another launch() or closes the stream. stop() and closeAll() take captures out of both tables,
 * so steps that come later, after a wait, a timer or a process signal, use isCurrent() to learn
 * whether their capture still counts.
 */
#include "livecaptures.h"

#include "capturebackend.h"
#include "ffmpegchild.h"
#include "firstsignal.h"
#include "framestream.h"
#include "log/loggingservice.h"

namespace camloom {

namespace {

// These options limit ffmpeg's stderr to errors, which matters because onCaptureExited() keeps the
// child's last error line as the reason for the failure.
const QStringList QuietStart{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")};

} // namespace

LiveCaptures::LiveCaptures(LoggingService *log, const CaptureBackend &backend, const QString &logTag,
                           QObject *childOwner, QObject *parent)
    : QObject(parent), m_log(log), m_backend(backend), m_tag(logTag), m_childOwner(childOwner)
{
}

LiveCaptures::~LiveCaptures()
{
    closeAll();
}

FrameStream *LiveCaptures::view(const CameraDevice &device)
{
    const std::shared_ptr<Capture> capture = acquire(device);
    if (!capture)
        return nullptr;
    // Set on a shared capture as well: one that a recording started then outlives that recording's
    // release(), because a tile now shows it.
    capture->viewed = true;
    return capture->stream;
}

std::shared_ptr<LiveCaptures::Capture> LiveCaptures::acquire(const CameraDevice &device)
{
    if (!device.isFFmpegDevice())
        return nullptr;
    const QString &id = device.id;
    // During a reconnect wait the device is missing from m_captureProcesses, but its entry in
    // m_frameControllers still has an open stream, so the next check hands out that same capture.
    if (m_captureProcesses.contains(id))
        return m_frameControllers.value(id);
    // A launch still on its way is shared too: a second process for the same camera would only fight the
    // first one for the device.
    if (const std::shared_ptr<Capture> launching = m_frameControllers.value(id);
        launching && launching->stream && !launching->stream->isClosed())
        return launching;

    auto capture = std::make_shared<Capture>();
    capture->deviceId = id;
    capture->device = device;
    capture->generation = ++m_lastGeneration;
    auto *stream = new FrameStream(id, this);
    connect(stream, &FrameStream::closed, stream, &QObject::deleteLater);
    capture->stream = stream;
    // Must come before launch(): the coroutine runs at once up to its first real wait, and its
    // isCurrent() checks would give up on a capture that is not in the table yet.
    m_frameControllers.insert(id, capture);
    launch(device, capture);
    return capture;
}

void LiveCaptures::release(const std::shared_ptr<Capture> &capture)
{
    // With two holds the first release leaves 1 and returns; the second leaves 0 and ends the
    // capture unless a tile views it. The isCurrent() test is needed because stop() goes by device
    // id and would otherwise end a newer capture of the same camera.
    capture->holds = std::max(0, capture->holds - 1);
    if (capture->holds > 0 || capture->viewed || !isCurrent(*capture))
        return;
    stop(capture->deviceId); // not awaited: nobody waits for this stream to close
}

// Both arguments are taken by value because the coroutine outlives its caller's references:
// acquire() and the retry timer do not await it. After each wait it checks first that this object
// still exists, then that the capture is still current.
QCoro::Task<> LiveCaptures::launch(CameraDevice device, std::shared_ptr<Capture> capture)
{
    QPointer<LiveCaptures> self(this);
    // A camera serves one reader: the process of a capture just stopped must let go of it first, or
    // the new one finds it busy (a tile moved to another place, a snapshot right after another).
    for (const QPointer<FFmpegChild> &previous : m_closing.take(device.id)) {
        // The wait has a limit, one second beyond KillAfter, so an old process that does not exit
        // delays the new one but cannot hold it up for good.
        if (previous && previous->isRunning())
            co_await previous->waitForExit(FFmpegChild::KillAfter + std::chrono::seconds(1));
        if (!self || !isCurrent(*capture))
            co_return;
    }
    const QStringList input = co_await m_backend.liveCaptureArguments(device);
    if (!self || !isCurrent(*capture))
        co_return; // stopped while the backend asked the device: nothing was started

    // pipe:1 is ffmpeg's standard output, the channel that readFrames() empties.
    const QStringList arguments = QuietStart + input + QStringList{QStringLiteral("pipe:1")};
    m_log->info(m_tag, QStringLiteral("Starting capture: ffmpeg ") + arguments.join(QLatin1Char(' ')));
    auto *child = new FFmpegChild(FFmpegChild::Kind::Capture, m_log, m_tag,
                                  QLatin1Char('[') + device.id + QStringLiteral(" stderr] "), m_childOwner);
    // A new process starts on a clean frame boundary.
    capture->splitter = MjpegSplitter(capture->splitter.maxFrameBytes());
    // Set before start(), since every handler below compares its own child with this field to tell
    // the capture's present process from an earlier one.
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
    // Only logs. A read error does not end the capture by itself; that is left to the exit
    // handler.
    connect(&child->process(), &QProcess::errorOccurred, this, [this, capture](QProcess::ProcessError error) {
        if (error == QProcess::ReadError && capture->child)
            m_log->error(m_tag, QStringLiteral("Stream error for ") + capture->deviceId +
                                    QStringLiteral(": ") + capture->child->process().errorString());
    });
    child->start(arguments);
}

bool LiveCaptures::isCurrent(const Capture &capture) const
{
    const std::shared_ptr<Capture> controller = m_frameControllers.value(capture.deviceId);
    return controller && controller->generation == capture.generation;
}

void LiveCaptures::onCaptureStarted(const std::shared_ptr<Capture> &capture, FFmpegChild *child)
{
    const std::shared_ptr<Capture> running = m_captureProcesses.value(capture->deviceId);
    // A capture stopped during its start was not yet in m_captureProcesses, so stop() had no
    // process to terminate there. That is made up for here, and rememberClosing() lets a later
    // launch for the camera wait for this process.
    if (capture->child != child || !isCurrent(*capture) ||
        (running && running->generation != capture->generation)) {
        // Its capture was stopped (and maybe started anew) while this process was starting.
        child->terminate();
        rememberClosing(capture->deviceId, child);
        return;
    }
    m_captureProcesses.insert(capture->deviceId, capture);
}

void LiveCaptures::onCaptureFailed(const std::shared_ptr<Capture> &capture, FFmpegChild *child,
                                   const QString &error)
{
    // The child is given up even when it is no longer the capture's present one; only the steps
    // after the check are reserved for the present one. No entry in m_captureProcesses needs
    // removing, as that is made only on a successful start.
    child->deleteLater();
    if (capture->child != child)
        return;
    m_log->error(m_tag, QStringLiteral("Failed to start capture for ") + capture->deviceId +
                            QStringLiteral(": ") + error);
    capture->lastError = error;
    endOrReconnect(capture);
}

void LiveCaptures::onCaptureExited(const std::shared_ptr<Capture> &capture, FFmpegChild *child, int exitCode)
{
    child->deleteLater();
    if (capture->child != child)
        return;           // an earlier process of a capture that has been started again
    // Has to run before endOrReconnect(), which may clear capture->child and leave readFrames()
    // nothing to read from. A whole frame found here also resets the attempt count, so the next
    // wait is the first, shortest one.
    readFrames(*capture); // whatever the pipe still held
    m_log->info(m_tag, QStringLiteral("Capture process for ") + capture->deviceId +
                           QStringLiteral(" exited: ") + QString::number(exitCode));
    if (const QString said = child->lastErrorLine(); !said.isEmpty())
        capture->lastError = said;
    const std::shared_ptr<Capture> running = m_captureProcesses.value(capture->deviceId);
    // After stop() the entry is already gone or belongs to a newer capture, which must stay; only
    // an entry of the same generation is removed.
    if (running && running->generation == capture->generation)
        m_captureProcesses.remove(capture->deviceId);
    endOrReconnect(capture);
}

void LiveCaptures::endOrReconnect(const std::shared_ptr<Capture> &capture)
{
    // Nobody stopped it: the camera was unplugged, or ffmpeg crashed or could not start. Keeping the last
    // frame up as if it were live would hide that; the stream stays open and the capture is started again
    // after a wait.
    if (scheduleReconnect(capture))
        return;
    if (capture->stream)
        capture->stream->close();
    if (isCurrent(*capture))
        m_frameControllers.remove(capture->deviceId);
}

std::chrono::milliseconds LiveCaptures::reconnectDelay(int attempt)
{
    using namespace std::chrono_literals;
    // Attempt 3 shifts 1000 left by 2, giving 4000 ms; attempt 5 and later take the fixed wait
    // below. The max() keeps an attempt of 0 from shifting by a negative count, which is
    // undefined, and gives it 1000 ms too.
    if (attempt <= 4)
        return std::chrono::milliseconds(1000 << std::max(0, attempt - 1));
    return 10s;
}

bool LiveCaptures::isReconnecting(const QString &deviceId) const
{
    const std::shared_ptr<Capture> controller = m_frameControllers.value(deviceId);
    return controller && controller->reconnecting;
}

// Refuses when the capture was stopped or replaced or its stream is closed; the caller then closes
// what is left. Otherwise the capture keeps its table entry and stream, and only the process is
// replaced.
bool LiveCaptures::scheduleReconnect(const std::shared_ptr<Capture> &capture)
{
    if (!isCurrent(*capture) || !capture->stream || capture->stream->isClosed())
        return false;
    // With no present child, late signals from the old process fail the comparison in their
    // handlers and are ignored.
    capture->child = nullptr;
    ++capture->attempts;
    // Announced once per outage: further failed attempts find the flag set, and readFrames() or
    // stop() clears it with the matching false.
    if (!capture->reconnecting) {
        capture->reconnecting = true;
        Q_EMIT reconnecting(capture->deviceId, true);
    }
    cancelReconnect(*capture);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    capture->retry = timer;
    connect(timer, &QTimer::timeout, this, [this, capture, timer] {
        timer->deleteLater();
        // The capture may have been stopped, or given a newer timer, since this one was started;
        // then nothing is launched.
        if (capture->retry != timer || !isCurrent(*capture) || !capture->stream ||
            capture->stream->isClosed())
            return;
        m_log->info(m_tag, QStringLiteral("Reconnecting capture for %1 (attempt %2)")
                               .arg(capture->deviceId)
                               .arg(capture->attempts));
        launch(capture->device, capture);
    });
    const auto wait = reconnectDelay(capture->attempts);
    // The scale multiplies the wait, so attempt 2 with a scale of 0.5 waits 1000 ms; the cast
    // drops any fraction of a millisecond.
    timer->start(std::chrono::milliseconds(qint64(double(wait.count()) * m_reconnectScale)));
    return true;
}

void LiveCaptures::cancelReconnect(Capture &capture)
{
    if (capture.retry) {
        capture.retry->stop();
        // Deleting the timer also frees its handler, which holds a shared pointer to the capture
        // and would otherwise keep it alive.
        capture.retry->deleteLater();
    }
    capture.retry = nullptr;
}

void LiveCaptures::readFrames(Capture &capture)
{
    if (!capture.child)
        return;
    const QByteArray chunk = capture.child->process().readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    FrameStream *stream = capture.stream;
    bool anyFrame = false;
    // A chunk may complete no frame, one or several; the splitter lives in the capture so that a
    // frame cut off at the end of one chunk can go on in the next.
    capture.splitter.feed(chunk, [stream, &anyFrame, &capture](QByteArray &&frame) {
        anyFrame = true;
        capture.latest = frame; // shared, not copied
        if (stream)
            stream->publish(frame);
    });
    // Only a whole frame counts as recovery. A process that starts but delivers none leaves the
    // count standing, so the waits keep growing.
    if (anyFrame && (capture.attempts > 0 || capture.reconnecting)) {
        capture.attempts = 0;
        if (capture.reconnecting) {
            capture.reconnecting = false;
            Q_EMIT reconnecting(capture.deviceId, false);
        }
    }
    // The flag belongs to the capture, not the process, so the warning comes once even across
    // reconnects.
    if (!capture.warnedOversize && capture.splitter.oversizeDrops() > 0) {
        capture.warnedOversize = true;
        m_log->warn(m_tag, QStringLiteral("Dropped a frame of ") + capture.deviceId +
                               QStringLiteral(" that grew past %1 MiB without an end marker")
                                   .arg(capture.splitter.maxFrameBytes() / (1024 * 1024)));
    }
}

// The id is taken by value because it is used after the capture that may own the caller's string
// has been let go.
QCoro::Task<> LiveCaptures::stop(QString deviceId)
{
    if (const std::shared_ptr<Capture> held = m_frameControllers.value(deviceId); held && held->holds > 0) {
        // A recording (or a snapshot) of this camera still reads it; it ends the capture when it is done.
        held->viewed = false;
        m_log->info(m_tag, QStringLiteral("Capture for ") + deviceId +
                               QStringLiteral(" goes on until its recording or snapshot ends"));
        co_return;
    }
    if (const std::shared_ptr<Capture> running = m_captureProcesses.take(deviceId)) {
        if (running->child) {
            running->child->terminate();
            rememberClosing(deviceId, running->child);
        }
        m_log->info(m_tag, QStringLiteral("Stopped capture for ") + deviceId);
    }
    // A capture still launching or waiting to reconnect is found only in this table. Taking it out
    // is what makes launch(), onCaptureStarted() and the retry timer drop it.
    const std::shared_ptr<Capture> controller = m_frameControllers.take(deviceId);
    if (controller) {
        cancelReconnect(*controller);
        if (controller->reconnecting) {
            controller->reconnecting = false;
            Q_EMIT reconnecting(deviceId, false);
        }
    }
    if (controller && controller->stream && !controller->stream->isClosed()) {
        FrameStream *stream = controller->stream;
        stream->close();
        // closed() is queued; this wait ends after the listeners connected before it have heard it.
        co_await FirstSignal(stream, &FrameStream::closed);
    }
}

qint64 LiveCaptures::processId(const QString &deviceId) const
{
    // Gives 0 while the capture is launching or waiting to reconnect, as it is in
    // m_captureProcesses only while its process runs.
    const std::shared_ptr<Capture> running = m_captureProcesses.value(deviceId);
    return running && running->child ? running->child->process().processId() : 0;
}

QString LiveCaptures::lastError(const QString &deviceId) const
{
    const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
    return capture ? capture->lastError : QString();
}

void LiveCaptures::rememberClosing(const QString &deviceId, FFmpegChild *child)
{
    QList<QPointer<FFmpegChild>> &closing = m_closing[deviceId];
    // Pointers to children already deleted have become null; dropping them here keeps the list
    // from growing with every stop.
    closing.removeIf([](const QPointer<FFmpegChild> &gone) { return gone.isNull(); });
    closing.append(child);
}

void LiveCaptures::closeAll()
{
    for (auto it = m_captureProcesses.cbegin(); it != m_captureProcesses.cend(); ++it) {
        if (it.value()->child)
            it.value()->child->terminate();
        m_log->info(m_tag, QStringLiteral("Stopped capture for ") + it.key());
    }
    m_captureProcesses.clear();
    const QList<std::shared_ptr<Capture>> controllers = m_frameControllers.values();
    // The table is emptied before any stream closes, so whoever reacts to a closing stream finds
    // no capture listed. A second call, such as the destructor's after an explicit one, finds both
    // tables empty and does nothing.
    m_frameControllers.clear();
    for (const std::shared_ptr<Capture> &capture : controllers) {
        cancelReconnect(*capture);
        if (capture->stream)
            capture->stream->close();
    }
}

} // namespace camloom
