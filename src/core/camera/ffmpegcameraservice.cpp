#include "ffmpegcameraservice.h"

#include "audio/livesound.h"
#include "captureproblem.h"
#include "ffmpegchild.h"
#include "ffmpegprogram.h"
#include "firstsignal.h"
#include "framestream.h"
#include "livecaptures.h"
#include "liverecording.h"
#include "livesnapshot.h"
#include "log/loggingservice.h"
#include "mp4file.h"
#include "networkfailure.h"
#include "networksources.h"
#include "stderrlines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <exception>

namespace camloom {

namespace {

const QStringList QuietStart{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")};

} // namespace

FFmpegCameraService::FFmpegCameraService(LoggingService *log, std::unique_ptr<CaptureBackend> backend,
                                         QObject *parent, std::chrono::milliseconds recordingStopGrace)
    : QObject(parent), m_log(log), m_backend(std::move(backend)),
      m_network(new NetworkSources(log, Tag, this)),
      m_captures(new LiveCaptures(log, *m_backend, Tag, this, m_network, this)),
      m_recordingStopGrace(recordingStopGrace)
{
    connect(m_captures, &LiveCaptures::reconnecting, this, &FFmpegCameraService::captureReconnecting);
    connect(m_captures, &LiveCaptures::problem, this, &FFmpegCameraService::captureProblem);
    connect(m_captures, &LiveCaptures::modeWaiting, this, &FFmpegCameraService::captureModeWaiting);
    connect(m_captures, &LiveCaptures::modeRefused, this, &FFmpegCameraService::captureModeRefused);
    // The old way, a process of its own per recording and snapshot, is kept reachable for benchmarks
    // that compare the two.
    m_liveMedia =
        m_backend->recordsFromLiveCapture() && !qEnvironmentVariableIsSet("CAMLOOM_SEPARATE_MEDIA_PROCESSES");
}

FFmpegCameraService::~FFmpegCameraService()
{
    shutdown();
}

void FFmpegCameraService::setNetworkCameras(const NetworkCameraStore *store)
{
    m_network->setStore(store);
}

void FFmpegCameraService::restartCapture(const QString &deviceId)
{
    m_network->forget(deviceId);
    m_captures->restart(deviceId);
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
    FrameStream *stream = m_captures->view(device);
    keepSoundReady();
    return stream;
}

QCoro::Task<> FFmpegCameraService::stopCapture(QString deviceId)
{
    QPointer<FFmpegCameraService> self(this);
    co_await m_captures->stop(std::move(deviceId));
    if (self)
        keepSoundReady();
}

bool FFmpegCameraService::isSoundOpening() const
{
    return m_sound && m_sound->isRunning() && !m_sound->hasHeard();
}

// One microphone open while any camera runs (a recording with sound may start), none otherwise.
void FFmpegCameraService::keepSoundReady()
{
    // A recording that takes its sound from it keeps it too.
    const bool needed = !m_captures->wantedIds().isEmpty() || !m_liveRecordings.isEmpty();
    const std::optional<AudioEndpoint> microphone = m_soundSource && needed ? m_soundSource() : std::nullopt;
    if (m_sound && (!microphone || m_sound->microphone() != *microphone || !m_sound->isRunning())) {
        m_sound->deleteLater();
        m_sound = nullptr;
    }
    if (microphone && !m_sound)
        m_sound = new LiveSound(*microphone, m_log, this);
}

bool FFmpegCameraService::isCapturing(const QString &deviceId) const
{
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

qint64 FFmpegCameraService::recordingProcessId(const QString &deviceId) const
{
    const QPointer<FFmpegChild> child = m_recordingProcesses.value(deviceId);
    return child ? child->process().processId() : 0;
}

QString FFmpegCameraService::lastCaptureError(const QString &deviceId) const
{
    return m_captures->lastError(deviceId);
}

// --- camera settings ----------------------------------------------------------------------------------

void FFmpegCameraService::setConfigSource(ConfigSource source)
{
    m_configSource = std::move(source);
    m_captures->setModeSource([this](const CameraDevice &device) { return configFor(device).captureMode; });
}

CameraConfig FFmpegCameraService::configFor(const CameraDevice &device) const
{
    return m_configSource ? m_configSource(device) : CameraConfig{};
}

FFmpegCameraService::ModeChange FFmpegCameraService::applyCaptureMode(const QString &deviceId)
{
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
    for (const QString &id : m_captures->wantedIds())
        applyCaptureMode(id);
}

bool FFmpegCameraService::isCaptureModePending(const QString &deviceId) const
{
    return m_captures->isModePending(deviceId);
}

QCoro::Task<QList<CaptureMode>> FFmpegCameraService::captureModes(CameraDevice device)
{
    // A network camera sends what it was set up to send; only the default is offered for it.
    if (device.isNetwork() || CameraDevice::isNetworkId(device.id))
        return []() -> QCoro::Task<QList<CaptureMode>> { co_return QList<CaptureMode>{}; }();
    return m_backend->captureModes(std::move(device));
}

// --- recording and snapshots --------------------------------------------------------------------------

QStringList FFmpegCameraService::recordingArguments(const CameraDevice &device, const QString &outputPath,
                                                    const std::optional<AudioEndpoint> &microphone,
                                                    const CameraConfig &config) const
{
    QStringList input = m_backend->inputArguments(device, config.captureMode.effectiveSize(),
                                                  config.captureMode.effectiveRate());
    QStringList sound;
    // AVFoundation opens a camera and a microphone in one input ("<video>:<audio>"), stamped by one clock.
    if (microphone && microphone->format == QLatin1String("avfoundation") &&
        m_backend->name() == QLatin1String("avfoundation")) {
        input.last() += QLatin1Char(':') + microphone->device;
        sound = {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                 QStringLiteral("128k")};
    }
    QStringList filter;
    if (const QString turn = config.recordingFilter(); !turn.isEmpty())
        filter = {QStringLiteral("-vf"), turn};
    return QuietStart + input + filter +
           QStringList{QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
                       QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")} +
           sound + QStringList{QStringLiteral("-y"), outputPath};
}

QStringList FFmpegCameraService::snapshotArguments(const CameraDevice &device) const
{
    return QuietStart + m_backend->inputArguments(device, QSize(1920, 1080), std::nullopt) +
           QStringList{QStringLiteral("-frames:v"), QStringLiteral("1"),    QStringLiteral("-f"),
                       QStringLiteral("image2"),    QStringLiteral("-c:v"), QStringLiteral("png"),
                       QStringLiteral("pipe:1")};
}

namespace {

// The file ffmpeg will write must be creatable: an unwritable folder is said in the system's words before
// any process runs. A new empty file is removed again, so nothing is left behind either way.
QString outputProblem(const QString &path)
{
    QFile file(path);
    const bool existed = file.exists();
    // The folder is what the user can change, so it is named.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("cannot write to the folder ") + QFileInfo(path).absolutePath() +
               QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
    file.close();
    if (!existed)
        file.remove();
    return {};
}

} // namespace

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
    const auto fail = [this, id](const QString &reason) {
        m_log->error(Tag, QStringLiteral("Failed to start recording: ") + reason);
        Q_EMIT recordingFailed(id, reason);
    };
    m_recordingLaunches.insert(id);
    // A network camera that sends H.264 or H.265 is recorded as it comes, by a process of its own that
    // reads the camera beside the live capture (a network camera serves several readers).
    NetworkSources::RecordingPlan plan;
    if (device.isNetwork()) {
        plan = co_await m_network->recordingPlan(id, outputPath);
        if (!self)
            co_return std::nullopt;
        if (!plan.error.isEmpty()) {
            m_recordingLaunches.remove(id);
            fail(plan.error);
            co_return std::nullopt;
        }
    }
    const bool live = !plan.copy && usesLiveCapture(device);
    // A copied network stream is kept as the camera sends it; this machine's microphone goes only with
    // recordings that are encoded here.
    const std::optional<AudioEndpoint> microphone =
        m_soundSource && !plan.copy ? m_soundSource() : std::nullopt;
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    // The microphone already open gives sound from the first picture; one that has not yet been heard
    // (no camera ran before) is opened by the encoder itself, a moment after the pictures.
    if (live && microphone)
        keepSoundReady();
    LiveSound *sound =
        live && microphone && m_sound && m_sound->microphone() == *microphone && m_sound->hasHeard()
            ? m_sound.data()
            : nullptr;
    // Turned as the tile shows it only when the camera asks for it; a copied stream stays as it comes.
    const CameraConfig config = configFor(device);
    const QStringList arguments =
        plan.copy ? plan.arguments
        : live ? QuietStart + LiveRecording::encoderArguments(outputPath, sound ? std::nullopt : microphone,
                                                              startMs, config.recordingFilter(), sound)
               : recordingArguments(device, outputPath, microphone, config);
    m_log->info(Tag, QStringLiteral("Starting recording: ") + outputPath);

    if (const QString problem = outputProblem(outputPath); !problem.isEmpty()) {
        m_recordingLaunches.remove(id);
        fail(problem);
        co_return std::nullopt;
    }

    QPointer<FFmpegChild> child =
        new FFmpegChild(FFmpegChild::Kind::Recording, m_log, Tag,
                        QLatin1Char('[') + id + QStringLiteral(" rec stderr] "), this);
    if (plan.copy) {
        child->setSecrets(plan.secrets);
        child->setFinishByInterrupt(); // its standard input was its input script
        m_recordingHosts.insert(child, m_network->address(id).value_or(NetworkAddress()).host());
    }
    std::shared_ptr<LiveCaptures::Capture> capture;
    if (live) {
        capture = m_captures->acquire(device);
        if (!capture) {
            delete child;
            m_recordingLaunches.remove(id);
            fail(QStringLiteral("the camera cannot be opened"));
            co_return std::nullopt;
        }
        LiveCaptures::hold(*capture);
        m_liveRecordings.insert(child, new LiveRecording(id, capture->stream, child, m_log, Tag,
                                                         microphone ? startMs : 0, child, sound));
    }
    connect(child, &FFmpegChild::exited, this,
            [this, id, child = child.data(), capture, outputPath](int code) {
                onRecordingExited(id, child, code, outputPath);
                if (capture)
                    m_captures->release(capture);
            });
    child->start(arguments, plan.input);
    bool started = child->process().state() == QProcess::Running;
    if (child->process().state() == QProcess::Starting)
        started = co_await FirstSignal(child.data(), &FFmpegChild::started, &FFmpegChild::failedToStart) == 0;
    if (!self)
        co_return std::nullopt;
    m_recordingLaunches.remove(id);
    if (!child || !started) {
        // The program itself missing is said in words, with how to install it.
        fail(child ? CaptureProblem::plainWords(child->process().errorString())
                   : QStringLiteral("the process went away"));
        if (child) {
            m_liveRecordings.remove(child);
            m_recordingHosts.remove(child);
            child->terminate();
            child->deleteLater();
        }
        if (capture)
            m_captures->release(capture);
        co_return std::nullopt;
    }
    m_recordingProcesses.insert(id, child);
    m_recordingStartTimes.insert(id, QDateTime::currentDateTime());
    co_return outputPath;
}

void FFmpegCameraService::onRecordingExited(const QString &id, FFmpegChild *child, int exitCode,
                                            const QString &outputPath)
{
    // A recording asked to finish by SIGINT, or by SIGTERM once the grace ran out (a loaded machine can
    // take longer to drain the encoder), ends with 255 after writing its file completely.
    // Only a file ffmpeg got to finish, though: a signal that came while it was still opening its output
    // leaves a file without an index.
    if (child->wasInterrupted() && exitCode == 255 && Mp4File::isFinished(outputPath))
        exitCode = 0;
    m_log->info(Tag, QStringLiteral("Recording for ") + id + QStringLiteral(" finished: ") +
                         QString::number(exitCode));
    // Only this recording's own entries: a stop followed by a new start has already replaced them.
    const bool onItsOwn = m_recordingProcesses.value(id) == child;
    if (onItsOwn) {
        m_recordingProcesses.remove(id);
        m_recordingStartTimes.remove(id);
    }
    const QPointer<LiveRecording> live = m_liveRecordings.take(child);
    const QString networkHost = m_recordingHosts.take(child);
    const bool noPicture = live && live->framesWritten() == 0;
    if (live)
        m_recordingSummaries.insert(id, {live->framesDropped(), live->stoppedSendingAfterMs()});
    else
        m_recordingSummaries.remove(id);
    QString reason;
    if (onItsOwn) {
        // What ffmpeg said comes first: an encoder that could not start says so whether or not frames came.
        reason = child->lastErrorLine();
        if (!networkHost.isEmpty()) {
            if (const QString said = NetworkFailure::fromFFmpeg(child->recentLines(), networkHost);
                !said.isEmpty())
                reason = said;
            if (reason.isEmpty())
                reason = QStringLiteral("the camera's stream ended");
        }
        if (reason.isEmpty() && live && live->streamEnded())
            reason = QStringLiteral("the camera's capture ended");
    }
    if (reason.isEmpty() && noPicture) {
        // Stopped before any frame: the encoder's complaint about an empty input says nothing useful.
        const QString camera = lastCaptureError(id);
        reason = QStringLiteral("no picture arrived from the camera") +
                 (camera.isEmpty() ? QString() : QStringLiteral(" (") + camera + QLatin1Char(')'));
    }
    if (reason.isEmpty() && exitCode != 0)
        reason = child->lastErrorLine();
    if (reason.isEmpty() && (onItsOwn || exitCode != 0))
        reason = QStringLiteral("ffmpeg ended with exit code %1").arg(exitCode);
    if (!reason.isEmpty()) {
        // An encoder that never wrote leaves an empty file, which is no recording.
        if (QFileInfo(outputPath).size() == 0)
            QFile::remove(outputPath);
        m_log->error(Tag, QStringLiteral("Recording of ") + id + QStringLiteral(" failed: ") + reason);
        Q_EMIT recordingFailed(id, reason);
    }
    child->deleteLater();
    Q_EMIT recordingFinished(id, exitCode);
}

QCoro::Task<> FFmpegCameraService::stopRecording(QString deviceId)
{
    QPointer<FFmpegChild> child = m_recordingProcesses.take(deviceId);
    if (!child) {
        m_recordingStartTimes.remove(deviceId);
        co_return;
    }
    QPointer<FFmpegCameraService> self(this);
    if (const QPointer<LiveRecording> live = m_liveRecordings.value(child))
        live->finish();
    else
        child->finish();
    // The file is done when ffmpeg ends by itself; SIGTERM only for one that does not within the grace.
    const bool ended = co_await child->waitForExit(m_recordingStopGrace);
    if (!self)
        co_return;
    if (!ended && child)
        child->terminate();
    m_log->info(Tag, QStringLiteral("Stopped recording for ") + deviceId);
    // A recording started during the wait keeps its own start time.
    if (!m_recordingProcesses.contains(deviceId))
        m_recordingStartTimes.remove(deviceId);
}

std::optional<FFmpegCameraService::RecordingSummary>
FFmpegCameraService::takeRecordingSummary(const QString &deviceId)
{
    const auto it = m_recordingSummaries.constFind(deviceId);
    if (it == m_recordingSummaries.cend())
        return std::nullopt;
    const RecordingSummary summary = *it;
    m_recordingSummaries.erase(it);
    return summary;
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
    if (usesLiveCapture(device))
        return takeLiveSnapshot(std::move(device));
    return takeStillSnapshot(std::move(device));
}

QCoro::Task<std::optional<QByteArray>> FFmpegCameraService::takeLiveSnapshot(CameraDevice device)
{
    QPointer<FFmpegCameraService> self(this);
    const QString id = device.id;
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
        if (!self)
            co_return std::nullopt;
        capture = m_captures->acquire(device);
        if (!capture) {
            fail(QStringLiteral("the camera cannot be opened"));
            co_return std::nullopt;
        }
        LiveCaptures::hold(*capture);
        const QDeadlineTimer deadline(m_snapshotWait);
        bool anyFrame = false;
        while (!png && !deadline.hasExpired()) {
            const std::optional<QByteArray> next = co_await LiveSnapshot::nextFrame(
                capture->stream, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())),
                this);
            if (!next)
                break;
            anyFrame = true;
            png = co_await LiveSnapshot::toPng(*next, rotation, mirrored);
        }
        if (!self)
            co_return std::nullopt;
        m_captures->release(capture);
        if (!png) {
            QString reason = capture->lastError;
            if (reason.isEmpty())
                reason = anyFrame ? QStringLiteral("the camera's picture could not be decoded")
                                  : QStringLiteral("no picture from the camera within %1 s")
                                        .arg(m_snapshotWait.count() / 1000.0);
            fail(reason);
            co_return std::nullopt;
        }
    }
    if (!self)
        co_return std::nullopt;
    m_log->info(Tag, QStringLiteral("Snapshot captured: %1 bytes").arg(png->size()));
    co_return png;
}

QCoro::Task<std::optional<QByteArray>> FFmpegCameraService::takeStillSnapshot(CameraDevice device)
{
    QPointer<FFmpegCameraService> self(this);
    const QString id = device.id;
    const QStringList arguments = snapshotArguments(device);
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    if (!self)
        co_return std::nullopt;
    if (!result.started) {
        m_log->error(Tag, QStringLiteral("Snapshot error: ") + result.errorString);
        Q_EMIT snapshotFailed(id, result.errorString);
        co_return std::nullopt;
    }
    if (result.exitCode != 0 || result.timedOut) {
        m_log->error(Tag, QStringLiteral("Snapshot failed: exit ") + QString::number(result.exitCode));
        QStringList said;
        for (const QByteArray &line : StderrLines().feed(result.standardError + '\n')) {
            if (const QString text = StderrLines::clean(line); !text.isEmpty())
                said.append(text);
        }
        Q_EMIT snapshotFailed(id, said.isEmpty()
                                      ? QStringLiteral("ffmpeg ended with exit code %1").arg(result.exitCode)
                                      : said.last());
        co_return std::nullopt;
    }
    m_log->info(Tag, QStringLiteral("Snapshot captured: %1 bytes").arg(result.standardOutput.size()));
    const CameraConfig config = configFor(device);
    if (config.applyToRecordings && (config.rotation != 0 || config.mirrored)) {
        const std::optional<QByteArray> turned =
            co_await LiveSnapshot::toPng(result.standardOutput, config.rotation, config.mirrored);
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
    for (const QString &id : captures) {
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
    // A capture kept for a recording ends with it; one whose encoder has not quite ended yet ends now.
    const QStringList held = m_captures->wantedIds();
    for (const QString &id : held) {
        if (const std::shared_ptr<LiveCaptures::Capture> capture = m_captures->find(id)) {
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
    int count = 0;
    const QList<FFmpegChild *> children = findChildren<FFmpegChild *>(Qt::FindDirectChildrenOnly);
    for (FFmpegChild *child : children)
        count += child->isRunning() ? 1 : 0;
    return count;
}

void FFmpegCameraService::shutdown()
{
    for (auto it = m_recordingProcesses.cbegin(); it != m_recordingProcesses.cend(); ++it) {
        if (const QPointer<LiveRecording> live = m_liveRecordings.value(it->data()))
            live->finish();
        else if (*it)
            (*it)->finish();
        m_log->info(Tag, QStringLiteral("Stopped recording for ") + it.key());
    }
    m_recordingProcesses.clear();
    m_recordingStartTimes.clear();
    m_captures->closeAll();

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
        if (!child->process().waitForFinished(int(FFmpegChild::KillAfter.count()))) {
            child->process().kill();
            child->process().waitForFinished(2000);
        }
    }
}

} // namespace camloom
