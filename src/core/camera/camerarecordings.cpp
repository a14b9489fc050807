#include "camerarecordings.h"

#include "camera/capture/framestream.h"
#include "camera/live/livecaptures.h"
#include "camera/media/liverecording.h"
#include "camera/media/livesound.h"
#include "camera/media/mp4file.h"
#include "camera/media/packetrecording.h"
#include "camera/network/networkfailure.h"
#include "camera/sources/camerasources.h"
#include "captureproblem.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"
#include "ffmpeg/firstsignal.h"
#include "log/loggingservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace camloom {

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

// A folder of segments must exist and take files.
QString folderProblem(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make the folder ") + folder;
    return outputProblem(folder + QStringLiteral("/.camloom-write-check"));
}

} // namespace

CameraRecordings::CameraRecordings(LoggingService *log, const QString &logTag, CameraSources &sources,
                                   LiveCaptures &captures, QObject *childOwner,
                                   std::chrono::milliseconds stopGrace, QObject *parent)
    : QObject(parent), m_log(log), m_tag(logTag), m_sources(sources), m_captures(captures),
      m_childOwner(childOwner), m_stopGrace(stopGrace)
{
}

QCoro::Task<std::optional<QString>> CameraRecordings::start(CameraDevice device, QString outputPath,
                                                            std::optional<Segments> segments)
{
    if (segments)
        outputPath = segments->folder;
    const QString id = device.id;
    // A launch in progress counts: two overlapping starts would otherwise both pass this test.
    if (m_processes.contains(id) || m_launches.contains(id)) {
        m_log->warn(m_tag, QStringLiteral("Already recording ") + id);
        co_return std::nullopt;
    }
    QPointer<CameraRecordings> self(this);
    const auto fail = [this, id](const QString &reason) {
        m_log->error(m_tag, QStringLiteral("Failed to start recording: ") + reason);
        Q_EMIT failed(id, reason);
    };
    m_launches.insert(id);
    // Turned as the tile shows it only when the camera asks for it; a copied stream stays as it comes.
    const CameraConfig config = m_configSource ? m_configSource(device) : CameraConfig{};
    // A named request: GCC 12 destroys a braced temporary passed straight to a co_await twice.
    RecordingRequest request{outputPath, config, m_soundSource, segments};
    const RecordingPlan plan = co_await m_sources.sourceFor(device).recordingPlan(device, std::move(request));
    if (!self)
        co_return std::nullopt;
    if (!plan.error.isEmpty()) {
        m_launches.remove(id);
        fail(plan.error);
        co_return std::nullopt;
    }
    const bool live = plan.way == RecordingPlan::Way::FromLiveCapture;
    const bool copied = plan.way == RecordingPlan::Way::FromLivePackets;
    const std::optional<AudioEndpoint> &microphone = plan.microphone;
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    // The microphone already open gives sound from the first picture; one that has not yet been heard
    // (no camera ran before) is opened by the encoder itself, a moment after the pictures.
    if (live && microphone)
        keepSoundReady();
    LiveSound *sound =
        live && microphone && m_sound && m_sound->microphone() == *microphone && m_sound->hasHeard()
            ? m_sound.data()
            : nullptr;
    QStringList arguments =
        live ? FFmpegProgram::quietStart() +
                   LiveRecording::encoderArguments(outputPath, sound ? std::nullopt : microphone, startMs,
                                                   config.recordingFilter(), sound)
             : plan.arguments;
    if (live && segments) {
        // The encoder's one file ("-y", path) becomes files of a set length, cut at its key frames.
        arguments.removeLast();
        arguments.removeLast();
        arguments += SegmentOutput::keyFrames() + SegmentOutput::arguments(*segments);
    }
    m_log->info(m_tag, QStringLiteral("Starting recording: ") + outputPath);

    if (const QString problem = segments ? folderProblem(outputPath) : outputProblem(outputPath);
        !problem.isEmpty()) {
        m_launches.remove(id);
        fail(problem);
        co_return std::nullopt;
    }

    QPointer<FFmpegChild> child =
        new FFmpegChild(FFmpegChild::Kind::Recording, m_log, m_tag,
                        QLatin1Char('[') + id + QStringLiteral(" rec stderr] "), m_childOwner);
    if (!plan.networkHost.isEmpty()) {
        child->setSecrets(plan.secrets);
        m_hosts.insert(child, plan.networkHost);
    }
    if (plan.finishByInterrupt)
        child->setFinishByInterrupt();
    if (segments)
        m_segmented.insert(child);
    std::shared_ptr<LiveCaptures::Capture> capture;
    if (live || copied) {
        capture = m_captures.acquire(device);
        if (!capture) {
            delete child;
            m_launches.remove(id);
            fail(QStringLiteral("the camera cannot be opened"));
            co_return std::nullopt;
        }
        LiveCaptures::hold(*capture);
    }
    if (live) {
        m_live.insert(child, new LiveRecording(id, capture->stream, child, m_log, m_tag,
                                               microphone ? startMs : 0, child, sound));
    }
    connect(child, &FFmpegChild::exited, this,
            [this, id, child = child.data(), capture, outputPath](int code) {
                onExited(id, child, code, outputPath);
                if (capture)
                    m_captures.release(capture);
            });
    child->start(arguments, plan.input);
    if (copied)
        m_packets.insert(child, new PacketRecording(id, capture->stream, child, m_log, m_tag, child));
    bool started = child->process().state() == QProcess::Running;
    if (child->process().state() == QProcess::Starting)
        started = co_await FirstSignal(child.data(), &FFmpegChild::started, &FFmpegChild::failedToStart) == 0;
    if (!self)
        co_return std::nullopt;
    m_launches.remove(id);
    if (!child || !started) {
        // The program itself missing is said in words, with how to install it.
        fail(child ? CaptureProblem::plainWords(child->process().errorString())
                   : QStringLiteral("the process went away"));
        if (child) {
            m_live.remove(child);
            m_packets.remove(child);
            m_hosts.remove(child);
            m_segmented.remove(child);
            child->terminate();
            child->deleteLater();
        }
        if (capture)
            m_captures.release(capture);
        co_return std::nullopt;
    }
    m_processes.insert(id, child);
    m_startTimes.insert(id, QDateTime::currentDateTime());
    co_return outputPath;
}

void CameraRecordings::onExited(const QString &id, FFmpegChild *child, int exitCode,
                                const QString &outputPath)
{
    // A recording asked to finish by SIGINT, or by SIGTERM once the grace ran out (a loaded machine can
    // take longer to drain the encoder), ends with 255 after writing its file completely.
    // Only a file ffmpeg got to finish, though: a signal that came while it was still opening its output
    // leaves a file without an index.
    // Segments are closed one by one as they are cut; the last one is finished on the same signal.
    const bool segmented = m_segmented.remove(child);
    if (child->wasInterrupted() && exitCode == 255 && (segmented || Mp4File::isFinished(outputPath)))
        exitCode = 0;
    m_log->info(m_tag, QStringLiteral("Recording for ") + id + QStringLiteral(" finished: ") +
                           QString::number(exitCode));
    // Only this recording's own entries: a stop followed by a new start has already replaced them.
    const bool onItsOwn = m_processes.value(id) == child;
    if (onItsOwn) {
        m_processes.remove(id);
        m_startTimes.remove(id);
    }
    const QPointer<LiveRecording> live = m_live.take(child);
    const QString networkHost = m_hosts.take(child);
    const QPointer<PacketRecording> copied = m_packets.take(child);
    const bool noPicture = (live && live->framesWritten() == 0) || (copied && !copied->hasKeyFrame());
    if (live)
        m_summaries.insert(id, {live->framesDropped(), live->stoppedSendingAfterMs()});
    else
        m_summaries.remove(id);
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
        if (reason.isEmpty() && ((live && live->streamEnded()) || (copied && copied->streamEnded())))
            reason = QStringLiteral("the camera's capture ended");
    }
    if (reason.isEmpty() && noPicture) {
        // Stopped before any frame: the encoder's complaint about an empty input says nothing useful.
        const QString camera = m_captures.lastError(id);
        reason = QStringLiteral("no picture arrived from the camera") +
                 (camera.isEmpty() ? QString() : QStringLiteral(" (") + camera + QLatin1Char(')'));
    }
    if (reason.isEmpty() && exitCode != 0)
        reason = child->lastErrorLine();
    if (reason.isEmpty() && (onItsOwn || exitCode != 0))
        reason = QStringLiteral("ffmpeg ended with exit code %1").arg(exitCode);
    if (!reason.isEmpty()) {
        // An encoder that never wrote leaves an empty file, which is no recording.
        if (!segmented && QFileInfo(outputPath).size() == 0)
            QFile::remove(outputPath);
        m_log->error(m_tag, QStringLiteral("Recording of ") + id + QStringLiteral(" failed: ") + reason);
        Q_EMIT failed(id, reason);
    }
    child->deleteLater();
    Q_EMIT finished(id, exitCode);
}

QCoro::Task<> CameraRecordings::stop(QString deviceId)
{
    QPointer<FFmpegChild> child = m_processes.take(deviceId);
    if (!child) {
        m_startTimes.remove(deviceId);
        co_return;
    }
    QPointer<CameraRecordings> self(this);
    if (const QPointer<LiveRecording> live = m_live.value(child))
        live->finish();
    else if (const QPointer<PacketRecording> copied = m_packets.value(child))
        copied->finish();
    else
        child->finish();
    // The file is done when ffmpeg ends by itself; SIGTERM only for one that does not within the grace.
    const bool ended = co_await child->waitForExit(m_stopGrace);
    if (!self)
        co_return;
    if (!ended && child)
        child->terminate();
    m_log->info(m_tag, QStringLiteral("Stopped recording for ") + deviceId);
    // A recording started during the wait keeps its own start time.
    if (!m_processes.contains(deviceId))
        m_startTimes.remove(deviceId);
}

std::optional<QDateTime> CameraRecordings::startTime(const QString &deviceId) const
{
    const auto it = m_startTimes.constFind(deviceId);
    if (it == m_startTimes.cend())
        return std::nullopt;
    return *it;
}

qint64 CameraRecordings::processId(const QString &deviceId) const
{
    const QPointer<FFmpegChild> child = m_processes.value(deviceId);
    return child ? child->process().processId() : 0;
}

void CameraRecordings::keepSoundReady()
{
    // A recording that takes its sound from it keeps it too.
    const bool needed = !m_captures.wantedIds().isEmpty() || !m_live.isEmpty();
    const std::optional<AudioEndpoint> microphone = m_soundSource && needed ? m_soundSource() : std::nullopt;
    if (m_sound && (!microphone || m_sound->microphone() != *microphone || !m_sound->isRunning())) {
        m_sound->deleteLater();
        m_sound = nullptr;
    }
    if (microphone && !m_sound)
        m_sound = new LiveSound(*microphone, m_log, this);
}

bool CameraRecordings::isSoundOpening() const
{
    return m_sound && m_sound->isRunning() && !m_sound->hasHeard();
}

std::optional<RecordingSummary> CameraRecordings::takeSummary(const QString &deviceId)
{
    const auto it = m_summaries.constFind(deviceId);
    if (it == m_summaries.cend())
        return std::nullopt;
    const RecordingSummary summary = *it;
    m_summaries.erase(it);
    return summary;
}

void CameraRecordings::finishAll()
{
    for (auto it = m_processes.cbegin(); it != m_processes.cend(); ++it) {
        if (const QPointer<LiveRecording> live = m_live.value(it->data()))
            live->finish();
        else if (const QPointer<PacketRecording> copied = m_packets.value(it->data()))
            copied->finish();
        else if (*it)
            (*it)->finish();
        m_log->info(m_tag, QStringLiteral("Stopped recording for ") + it.key());
    }
    m_processes.clear();
    m_startTimes.clear();
}

} // namespace camloom
