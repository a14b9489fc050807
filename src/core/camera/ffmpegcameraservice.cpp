/*
 * Routes the work on cameras to four helpers: one that knows the sources, one that runs live
 * captures, and two instances of the same recorder, one for ordinary recordings and one for
 * continuous ones. Many methods only forward; what is decided here is how a camera and its small
 * stream act as one, how a snapshot is obtained, and in what order things end. The coroutines that
 * use the service after an await hold a QPointer to it and look at it first, since the service may
 * be destroyed while they are suspended. dispose() ends everything step by step without blocking,
 * while shutdown() blocks and also runs from the destructor.
 */
#include "ffmpegcameraservice.h"

#include "camera/capture/framestream.h"
#include "camera/live/livecaptures.h"
#include "camera/media/livesnapshot.h"
#include "camera/network/networkaddress.h"
#include "camera/sources/camerasources.h"
#include "camerarecordings.h"
#include "captureproblem.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"
#include "ffmpeg/stderrlines.h"
#include "log/loggingservice.h"

#include <QDeadlineTimer>

namespace camloom {

// Later initialisers dereference earlier ones: the captures need m_sources, and both recorders
// need m_sources and m_captures. Members are initialised in the order they are declared, so the
// header must keep that order too. The grace is handed to both recorders and also kept for
// shutdown().
FFmpegCameraService::FFmpegCameraService(LoggingService *log, std::unique_ptr<LocalSource> local,
                                         QObject *parent, std::chrono::milliseconds recordingStopGrace)
    : QObject(parent), m_log(log), m_sources(new CameraSources(log, Tag, std::move(local), this)),
      m_captures(new LiveCaptures(log, *m_sources, Tag, this, this)),
      m_recordings(new CameraRecordings(log, Tag, *m_sources, *m_captures, this, recordingStopGrace, this)),
      m_continuous(new CameraRecordings(log, Tag, *m_sources, *m_captures, this, recordingStopGrace, this)),
      m_recordingStopGrace(recordingStopGrace)
{
    // The two recorders report through separate signals, because the same device id can come from
    // either and a listener could not tell them apart otherwise.
    connect(m_continuous, &CameraRecordings::finished, this, &FFmpegCameraService::continuousFinished);
    connect(m_continuous, &CameraRecordings::failed, this, &FFmpegCameraService::continuousFailed);
    // A small stream's trouble is its camera's: the tile showing it says so.
    connect(m_captures, &LiveCaptures::reconnecting, this, [this](const QString &id, bool reconnecting) {
        // For example "ffmpeg_net_7#small" goes out as "ffmpeg_net_7", while an id without the
        // suffix passes unchanged. A listener therefore cannot tell from the id which of the two
        // streams is meant.
        Q_EMIT captureReconnecting(CameraDevice::cameraId(id), reconnecting);
    });
    connect(m_captures, &LiveCaptures::problem, this, [this](const QString &id, const QString &reason) {
        Q_EMIT captureProblem(CameraDevice::cameraId(id), reason);
    });
    connect(m_captures, &LiveCaptures::modeWaiting, this, &FFmpegCameraService::captureModeWaiting);
    connect(m_captures, &LiveCaptures::modeRefused, this, &FFmpegCameraService::captureModeRefused);
    connect(m_recordings, &CameraRecordings::finished, this, &FFmpegCameraService::recordingFinished);
    connect(m_recordings, &CameraRecordings::failed, this, &FFmpegCameraService::recordingFailed);
}

FFmpegCameraService::~FFmpegCameraService()
{
    // Has to happen here, while the members are still alive: the QObject base destructor deletes
    // the children only after this body has run.
    shutdown();
}

const LocalSource &FFmpegCameraService::localSource() const
{
    return m_sources->local();
}

bool FFmpegCameraService::usesLiveCapture() const
{
    return m_sources->local().usesLiveCapture();
}

void FFmpegCameraService::setNetworkCameras(const NetworkCameraStore *store)
{
    m_sources->setNetworkCameras(store);
}

void FFmpegCameraService::restartCapture(const QString &deviceId)
{
    // What the sources hold for this id is dropped before the restart, so the order of the two
    // calls matters.
    m_sources->forget(deviceId);
    m_captures->restart(deviceId);
}

void FFmpegCameraService::restartSmallStream(const QString &deviceId)
{
    const QString small = CameraDevice::smallStreamId(deviceId);
    m_sources->forget(small);
    // Three outcomes: an address means the small stream is started afresh; no address but a
    // capture left over means that capture is stopped; neither means there is nothing to do.
    if (m_sources->networkAddress(small))
        m_captures->restart(small);
    else if (m_captures->find(small))
        m_captures->stop(small); // not awaited: the camera has no small stream any more
}

void FFmpegCameraService::setSoundSource(SoundSource source)
{
    // Only the ordinary recorder gets the sound source; m_continuous is left without one.
    m_recordings->setSoundSource(std::move(source));
}

// --- discovery ----------------------------------------------------------------------------------------

QCoro::Task<bool> FFmpegCameraService::isFFmpegAvailable()
{
    return LocalSource::isFFmpegAvailable();
}

QCoro::Task<QList<CameraDevice>> FFmpegCameraService::enumerateDevices(bool quiet)
{
    return m_sources->local().listDevices(quiet);
}

// --- live capture -------------------------------------------------------------------------------------

FrameStream *FFmpegCameraService::startCapture(const CameraDevice &device)
{
    FrameStream *stream = m_captures->view(device);
    keepSoundReady();
    return stream;
}

FrameStream *FFmpegCameraService::startTileCapture(const CameraDevice &device)
{
    // The device chosen may be the small stream, which has an id of its own, so the stream
    // returned need not belong to device.id.
    return startCapture(m_sources->tileDevice(device));
}

QCoro::Task<> FFmpegCameraService::stopCapture(QString deviceId)
{
    QPointer<FFmpegCameraService> self(this);
    // Worked out before deviceId is moved into the call below, after which it can no longer be
    // read.
    const QString small = CameraDevice::smallStreamId(deviceId);
    co_await m_captures->stop(std::move(deviceId));
    // The small stream is looked up only after the main one has stopped, and only if the service
    // survived that wait.
    if (self && m_captures->find(small))
        co_await m_captures->stop(small);
    if (self)
        keepSoundReady();
}

// Ends the camera's own capture and leaves its small stream running, whereas stopCapture() ends
// both. Without a small-stream capture it returns without stopping anything.
QCoro::Task<> FFmpegCameraService::releaseMainStream(QString deviceId)
{
    // Only while its tiles show the small stream: otherwise the tiles still look at the main one.
    if (!m_captures->find(CameraDevice::smallStreamId(deviceId)))
        co_return;
    co_await m_captures->stop(std::move(deviceId));
}

bool FFmpegCameraService::isSoundOpening() const
{
    return m_recordings->isSoundOpening();
}

void FFmpegCameraService::keepSoundReady()
{
    m_recordings->keepSoundReady();
}

bool FFmpegCameraService::isCapturing(const QString &deviceId) const
{
    // The id is passed on as given: unlike in lastCaptureError(), a camera's id is not extended to
    // its small stream here.
    return m_captures->isRunning(deviceId);
}

QList<QString> FFmpegCameraService::captureIds() const
{
    return m_captures->runningIds();
}

qint64 FFmpegCameraService::captureProcessId(const QString &deviceId) const
{
    return m_captures->processId(deviceId);
}

bool FFmpegCameraService::isReconnecting(const QString &deviceId) const
{
    return m_captures->isReconnecting(deviceId);
}

std::chrono::milliseconds FFmpegCameraService::reconnectDelay(int attempt)
{
    return LiveCaptures::reconnectDelay(attempt);
}

void FFmpegCameraService::setReconnectDelayScale(double scale)
{
    m_captures->setReconnectDelayScale(scale);
}

void FFmpegCameraService::setStallTimeouts(std::chrono::milliseconds stall,
                                           std::chrono::milliseconds firstNetworkPicture)
{
    m_captures->setStallTimeouts(stall, firstNetworkPicture);
}

qint64 FFmpegCameraService::recordingProcessId(const QString &deviceId) const
{
    return m_recordings->processId(deviceId);
}

QString FFmpegCameraService::lastCaptureError(const QString &deviceId) const
{
    // A small stream's trouble is its camera's: the camera's own capture may have none to tell.
    const QString own = m_captures->lastError(deviceId);
    // An id that already names a small stream stops here even with no error; otherwise "#small"
    // would be appended a second time. For a camera's id with an empty error of its own, the small
    // stream's error is returned, which may be empty as well.
    if (!own.isEmpty() || CameraDevice::isSmallStreamId(deviceId))
        return own;
    return m_captures->lastError(CameraDevice::smallStreamId(deviceId));
}

// --- camera settings ----------------------------------------------------------------------------------

void FFmpegCameraService::setConfigSource(ConfigSource source)
{
    m_configSource = std::move(source);
    // The lambdas go through configFor() at each call instead of copying a configuration, so a
    // changed setting is seen the next time a helper asks.
    m_captures->setModeSource([this](const CameraDevice &device) { return configFor(device).captureMode; });
    m_recordings->setConfigSource([this](const CameraDevice &device) { return configFor(device); });
    m_continuous->setConfigSource([this](const CameraDevice &device) { return configFor(device); });
}

CameraConfig FFmpegCameraService::configFor(const CameraDevice &device) const
{
    // Until a source is set, each camera has a default-constructed configuration.
    return m_configSource ? m_configSource(device) : CameraConfig{};
}

FFmpegCameraService::ModeChange FFmpegCameraService::applyCaptureMode(const QString &deviceId)
{
    // Translates the helper's enum into the service's own, one to one. There is no default label,
    // so a compiler can warn when a new value is left out; Unchanged leaves the switch for the
    // return below.
    switch (m_captures->applyMode(deviceId)) {
    case LiveCaptures::ModeChange::Restarted:
        return ModeChange::Restarted;
    case LiveCaptures::ModeChange::Waiting:
        return ModeChange::Waiting;
    case LiveCaptures::ModeChange::Unchanged:
        break;
    }
    return ModeChange::Unchanged;
}

std::optional<CaptureMode> FFmpegCameraService::captureMode(const QString &deviceId) const
{
    return m_captures->mode(deviceId);
}

void FFmpegCameraService::applyCaptureModes()
{
    // Goes by the wanted captures, not the running ones, so that one still launching is asked
    // about its mode too.
    for (const QString &id : m_captures->wantedIds())
        applyCaptureMode(id);
}

bool FFmpegCameraService::isCaptureModePending(const QString &deviceId) const
{
    return m_captures->isModePending(deviceId);
}

QCoro::Task<QList<CaptureMode>> FFmpegCameraService::captureModes(CameraDevice device)
{
    // A network camera sends what it was set up to send: its source offers no modes.
    CameraSource &source = m_sources->sourceFor(device);
    // The source was looked up in a statement of its own because device is moved from here.
    return source.captureModes(std::move(device));
}

// --- recording and snapshots --------------------------------------------------------------------------

std::shared_ptr<LiveCapture> FFmpegCameraService::holdCapture(const CameraDevice &device)
{
    // May be null, in which case no hold is taken and null is returned; releaseCapture() accepts
    // that. A capture that is returned stays held until it is passed to releaseCapture().
    std::shared_ptr<LiveCapture> capture = m_captures->acquire(device);
    if (capture)
        LiveCaptures::hold(*capture);
    return capture;
}

void FFmpegCameraService::releaseCapture(const std::shared_ptr<LiveCapture> &capture)
{
    if (capture)
        m_captures->release(capture);
}

QCoro::Task<std::optional<QString>> FFmpegCameraService::startRecording(CameraDevice device,
                                                                        QString outputPath)
{
    return m_recordings->start(std::move(device), std::move(outputPath));
}

QCoro::Task<> FFmpegCameraService::stopRecording(QString deviceId)
{
    return m_recordings->stop(std::move(deviceId));
}

// The output path is passed empty, and the folder that comes back only tells success from failure.
// Nothing of this object is used after the await, so no QPointer is needed.
QCoro::Task<bool> FFmpegCameraService::startContinuous(CameraDevice device, Segments segments)
{
    // Without sound: this machine's microphone is not what a camera watching all day is kept for.
    const std::optional<QString> folder = co_await m_continuous->start(std::move(device), {}, segments);
    co_return folder.has_value();
}

QCoro::Task<> FFmpegCameraService::stopContinuous(QString deviceId)
{
    return m_continuous->stop(std::move(deviceId));
}

bool FFmpegCameraService::isRecordingContinuously(const QString &deviceId) const
{
    // Asks only the continuous recorder. isRecording() asks the other one, so either can be true
    // without the other for the same camera.
    return m_continuous->isRecording(deviceId);
}

QList<QString> FFmpegCameraService::continuousIds() const
{
    return m_continuous->ids();
}

bool FFmpegCameraService::isRecording(const QString &deviceId) const
{
    return m_recordings->isRecording(deviceId);
}

QList<QString> FFmpegCameraService::recordingIds() const
{
    return m_recordings->ids();
}

std::optional<RecordingSummary> FFmpegCameraService::takeRecordingSummary(const QString &deviceId)
{
    return m_recordings->takeSummary(deviceId);
}

std::optional<QDateTime> FFmpegCameraService::recordingStartTime(const QString &deviceId) const
{
    return m_recordings->startTime(deviceId);
}

// The source decides the way: a frame from the live capture, or a separate ffmpeg run with the
// arguments from the plan. The arguments are used only in the second case.
QCoro::Task<std::optional<QByteArray>> FFmpegCameraService::takeSnapshot(CameraDevice device)
{
    SnapshotPlan plan = m_sources->sourceFor(device).snapshotPlan(device);
    if (plan.way == SnapshotPlan::Way::FromLiveCapture)
        return takeLiveSnapshot(std::move(device));
    return takeStillSnapshot(std::move(device), std::move(plan.arguments));
}

// Tries the newest picture of a capture that already exists, and only if that is missing or does
// not decode acquires the capture and waits for further frames.
QCoro::Task<std::optional<QByteArray>> FFmpegCameraService::takeLiveSnapshot(CameraDevice device)
{
    QPointer<FFmpegCameraService> self(this);
    const QString id = device.id;
    // Uses this, so after an await it may be called only once self has been checked. It logs and
    // emits but does not end the coroutine; the caller returns nullopt itself.
    const auto fail = [this, id](const QString &reason) {
        m_log->error(Tag, QStringLiteral("Snapshot failed: ") + reason);
        Q_EMIT snapshotFailed(id, reason);
    };
    std::shared_ptr<LiveCaptures::Capture> capture = m_captures->find(id);
    if (capture && capture->reconnecting) {
        // The tile says "Reconnecting..." too: its last picture is not the camera's present one.
        fail(capture->lastError.isEmpty() ? QStringLiteral("the camera is reconnecting")
                                          : capture->lastError);
        co_return std::nullopt;
    }
    // A copy of its own, so frames arriving during the decoding below do not change the bytes
    // being decoded.
    QByteArray jpeg = capture ? capture->latest : QByteArray();
    // The camera's own orientation unless it asks for its pictures to be turned as its tile shows them.
    const CameraConfig config = configFor(device);
    const int rotation = config.applyToRecordings ? config.rotation : 0;
    const bool mirrored = config.applyToRecordings && config.mirrored;
    std::optional<QByteArray> png;
    if (!jpeg.isEmpty())
        png = co_await LiveSnapshot::toPng(jpeg, rotation, mirrored);
    // No picture yet (no capture runs, as for the command line, or it has only just started), or the newest
    // did not decode: the next whole frame that does. The capture is held meanwhile and ends afterwards
    // unless a tile shows it.
    if (!png) {
        // The decoding above may have suspended, and acquiring a capture needs the service.
        if (!self)
            co_return std::nullopt;
        capture = m_captures->acquire(device);
        if (!capture) {
            fail(QStringLiteral("the camera cannot be opened"));
            co_return std::nullopt;
        }
        LiveCaptures::hold(*capture);
        // One deadline covers the whole loop, so frames that do not decode cannot prolong it: with
        // a wait of 10 s, say, and 4 s spent, the next frame gets 6 s.
        const QDeadlineTimer deadline(m_snapshotWait);
        bool anyFrame = false;
        while (!png && !deadline.hasExpired()) {
            // The remaining time can reach zero between the loop's check and this call; the
            // timeout is kept at 1 ms or more.
            const std::optional<QByteArray> next = co_await LiveSnapshot::nextFrame(
                capture->stream, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
            // No frame within the time left. anyFrame then separates a silent camera from one
            // whose frames could not be decoded.
            if (!next)
                break;
            anyFrame = true;
            png = co_await LiveSnapshot::toPng(*next, rotation, mirrored);
        }
        if (!self)
            co_return std::nullopt;
        // Released before the result is examined, so that success and failure both give the
        // capture back. The shared pointer keeps it readable for lastError below.
        m_captures->release(capture);
        if (!png) {
            // The capture's own error comes first, being the most specific. Dividing by 1000.0
            // keeps fractions, so 2500 ms reads "2.5 s".
            QString reason = capture->lastError;
            if (reason.isEmpty())
                reason = anyFrame ? QStringLiteral("the camera's picture could not be decoded")
                                  : QStringLiteral("no picture from the camera within %1 s")
                                        .arg(m_snapshotWait.count() / 1000.0);
            fail(reason);
            co_return std::nullopt;
        }
    }
    // Needed for the short way, where the first picture decoded and self has not been checked
    // since that await.
    if (!self)
        co_return std::nullopt;
    m_log->info(Tag, QStringLiteral("Snapshot captured: %1 bytes").arg(png->size()));
    co_return png;
}

// Runs ffmpeg once and takes its standard output as the picture.
QCoro::Task<std::optional<QByteArray>> FFmpegCameraService::takeStillSnapshot(CameraDevice device,
                                                                              QStringList arguments)
{
    QPointer<FFmpegCameraService> self(this);
    const QString id = device.id;
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    if (!self)
        co_return std::nullopt;
    // Handled apart from a bad exit: a process that never started has no exit code or output to
    // report, only the error string.
    if (!result.started) {
        m_log->error(Tag, QStringLiteral("Snapshot error: ") + result.errorString);
        Q_EMIT snapshotFailed(id, result.errorString);
        co_return std::nullopt;
    }
    // A run that timed out counts as failed whatever its exit code.
    if (result.exitCode != 0 || result.timedOut) {
        m_log->error(Tag, QStringLiteral("Snapshot failed: exit ") + QString::number(result.exitCode));
        QStringList said;
        // The added line break completes a last line that ffmpeg left without one.
        for (const QByteArray &line : StderrLines().feed(result.standardError + '\n')) {
            if (const QString text = StderrLines::clean(line); !text.isEmpty())
                said.append(text);
        }
        // Listeners get the last line that is not empty after cleaning, or the exit code when
        // ffmpeg said nothing.
        Q_EMIT snapshotFailed(id, said.isEmpty()
                                      ? QStringLiteral("ffmpeg ended with exit code %1").arg(result.exitCode)
                                      : said.last());
        co_return std::nullopt;
    }
    m_log->info(Tag, QStringLiteral("Snapshot captured: %1 bytes").arg(result.standardOutput.size()));
    const CameraConfig config = configFor(device);
    // Without a turn or mirroring the bytes are returned as ffmpeg wrote them, sparing a decode
    // and a new encode.
    if (config.applyToRecordings && (config.rotation != 0 || config.mirrored)) {
        const std::optional<QByteArray> turned =
            co_await LiveSnapshot::toPng(result.standardOutput, config.rotation, config.mirrored);
        // If turning fails, the picture is returned in the camera's own orientation instead of
        // failing the snapshot. The service is not used after this await, so self is not checked
        // again.
        if (turned)
            co_return turned;
    }
    co_return result.standardOutput;
}

// --- the end ------------------------------------------------------------------------------------------

QCoro::Task<> FFmpegCameraService::dispose()
{
    QPointer<FFmpegCameraService> self(this);
    // Launching captures too: left alone they would start after the disposal and run unseen.
    const QStringList captures = m_captures->wantedIds();
    // Each loop here walks a list taken beforehand, because the stops change what the helpers
    // hold. self is checked after each await, before the next helper is touched.
    for (const QString &id : captures) {
        co_await stopCapture(id);
        if (!self)
            co_return;
    }
    const QStringList recordings = m_recordings->ids();
    for (const QString &id : recordings) {
        co_await stopRecording(id);
        if (!self)
            co_return;
    }
    const QStringList continuous = m_continuous->ids();
    for (const QString &id : continuous) {
        co_await stopContinuous(id);
        if (!self)
            co_return;
    }
    // A capture kept for a recording ends with it; one whose encoder has not quite ended yet ends now.
    const QStringList held = m_captures->wantedIds();
    for (const QString &id : held) {
        if (const std::shared_ptr<LiveCaptures::Capture> capture = m_captures->find(id)) {
            // Clears both marks that someone still needs the capture, so that the stop below is
            // not put off on their account.
            capture->holds = 0;
            capture->viewed = false;
        }
        co_await stopCapture(id);
        if (!self)
            co_return;
    }
}

int FFmpegCameraService::runningChildCount() const
{
    // Counts processes and not captures or recordings: a child that was told to stop but has not
    // exited still counts, one that has ended but is not yet deleted does not.
    int count = 0;
    const QList<FFmpegChild *> children = findChildren<FFmpegChild *>(Qt::FindDirectChildrenOnly);
    for (FFmpegChild *child : children)
        count += child->isRunning() ? 1 : 0;
    return count;
}

void FFmpegCameraService::shutdown()
{
    // The recorders finish before the captures close, so recordings have been asked to end before
    // the waiting below begins. A later call, such as the destructor's, waits only for children
    // that are still running.
    m_recordings->finishAll();
    m_continuous->finishAll();
    m_captures->closeAll();

    // Every child, also those between a stop and their exit: captures end on SIGTERM at once, recordings
    // (which already have their "q") get the grace to write the end of their files.
    QList<QPointer<FFmpegChild>> children;
    // Held through QPointer because waiting for a process delivers its finished signal, and a
    // handler may delete the child meanwhile.
    for (FFmpegChild *child : findChildren<FFmpegChild *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isRunning())
            continue;
        if (child->kind() == FFmpegChild::Kind::Capture)
            child->terminate();
        // Captures are added as well, after their terminate(), so their exit is awaited together
        // with the recordings.
        children.append(child);
    }
    // The grace is shared by all children: if it is 5 s, say, and the first takes 3 s, the second
    // has 2 s. Once it is used up, each remaining child gets 1 ms.
    const QDeadlineTimer grace(m_recordingStopGrace);
    for (const QPointer<FFmpegChild> &child : std::as_const(children)) {
        if (child && child->isRunning())
            child->process().waitForFinished(int(std::max<qint64>(1, grace.remainingTime())));
    }
    // Whatever outlived the grace is ended by force, one child after another. These waits are not
    // shared: each child may take KillAfter and then another 2 s, so several stubborn ones add up.
    for (const QPointer<FFmpegChild> &child : std::as_const(children)) {
        if (!child || !child->isRunning())
            continue;
        child->terminate();
        if (!child->process().waitForFinished(int(FFmpegChild::KillAfter.count()))) {
            child->process().kill();
            child->process().waitForFinished(2000);
        }
    }
}

} // namespace camloom
