/*
 * Keeps a set of ffmpeg recordings going, one per wanted camera, through coroutines and signals.
 * m_wanted holds what should record, m_folders what is starting or running: startOne() adds an
 * entry there before it waits, and onEnded() or a failed start takes it out. While a camera is
 * wanted and recording is not paused, its end leads through scheduleRetry() back to startOne().
 * State may change during a co_await, so code that goes on after one checks through a QPointer
 * that the object still lives and looks its state up again.
 */
#include "continuousrecorder.h"

#include "camera/archive/recordedfile.h"
#include "camera/media/fragmentedmp4.h"
#include "camera/media/mediafilename.h"
#include "camera/media/segmentoutput.h"
#include "ffmpegcameraservice.h"
#include "log/loggingservice.h"

#include <QDir>
#include <QFileInfo>

namespace camloom {

namespace {

const QString Tag = QStringLiteral("Continuous");

// Only the newest file of a folder can have been cut short: the others were closed by the segment muxer.
int repairNewest(const QString &folder)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    if (files.isEmpty())
        return 0;
    // The list is sorted by name, so "newest" means the last name in the folder; this relies on
    // file names that sort by time.
    const FragmentedMp4::Repair done = FragmentedMp4::repair(files.last().absoluteFilePath());
    return done == FragmentedMp4::Repair::Cut || done == FragmentedMp4::Repair::Removed ? 1 : 0;
}

} // namespace

ContinuousRecorder::ContinuousRecorder(FFmpegCameraService *ffmpeg, LoggingService *log, QObject *parent,
                                       std::chrono::milliseconds retryDelay)
    : QObject(parent), m_ffmpeg(ffmpeg), m_log(log), m_retryDelay(retryDelay)
{
    // The signal's number is dropped: an end is handled the same way whatever it says.
    connect(m_ffmpeg, &FFmpegCameraService::continuousFinished, this,
            [this](const QString &id, int) { onEnded(id); });
    connect(m_ffmpeg, &FFmpegCameraService::continuousFailed, this, &ContinuousRecorder::onFailed);
}

int ContinuousRecorder::repairFolder(const QString &recordingsFolder)
{
    const QDir root(recordingsFolder + QLatin1Char('/') + RecordingLayout::ContinuousFolder);
    int changed = 0;
    for (const QString &camera : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        changed += repairNewest(root.filePath(camera));
    return changed;
}

QString ContinuousRecorder::cameraFolder(const CameraDevice &device) const
{
    return RecordingLayout::continuousFolder(m_folder, device.key());
}

void ContinuousRecorder::setFolder(const QString &recordingsFolder)
{
    if (recordingsFolder == m_folder)
        return;
    m_folder = recordingsFolder;
    if (!m_folder.isEmpty()) {
        // Mending comes before restartAll(): once recordings run in this folder, the newest file
        // would be one that is still being written.
        if (const int mended = repairFolder(m_folder); mended > 0 && m_log)
            m_log->info(Tag, QStringLiteral("Mended %1 recording(s) left unfinished").arg(mended));
    }
    restartAll();
}

// Less than a second is raised to one. An unchanged length returns early, because a restart would
// cut the running files for nothing.
void ContinuousRecorder::setSegmentLength(std::chrono::seconds length)
{
    length = std::max(length, std::chrono::seconds(1));
    if (length == m_length)
        return;
    m_length = length;
    restartAll();
}

// Compares the new list with the old one. With A and B wanted before and B and C now, C is
// started, B keeps its problem, failure count and retry timer, and A is left over in previous and
// stopped.
void ContinuousRecorder::setWanted(const QList<CameraDevice> &devices, const QHash<QString, QString> &names)
{
    QHash<QString, Wanted> previous = m_wanted;
    m_wanted.clear();
    for (const CameraDevice &device : devices) {
        const bool isNew = !previous.contains(device.id);
        Wanted wanted = previous.take(device.id);
        const QString name = names.value(device.id, device.name);
        // A new camera has an empty name here and so does not count as renamed. A renamed one that
        // is not running needs no restart, since startOne() reads the name when it next starts.
        const bool renamed = !wanted.name.isEmpty() && wanted.name != name;
        wanted.device = device;
        wanted.name = name;
        m_wanted.insert(device.id, wanted);
        if (renamed && m_folders.contains(device.id)) {
            // The next file carries the new name.
            QPointer<ContinuousRecorder> self(this);
            // The lambda captures nothing and takes its values as parameters: those are copied
            // into the coroutine, while captures would be gone with the temporary lambda at the
            // first wait.
            [](QPointer<ContinuousRecorder> self, FFmpegCameraService *ffmpeg, QString id) -> QCoro::Task<> {
                co_await ffmpeg->stopContinuous(id);
                if (self)
                    co_await self->startOne(id);
            }(self, m_ffmpeg, device.id);
        } else if (isNew) {
            // One already wanted is running, starting, or waiting for its next try.
            startOne(device.id);
        }
    }
    // These are already out of m_wanted, so when their recordings end, onEnded() does not plan
    // another try.
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (it->retry)
            it->retry->deleteLater();
        if (m_folders.contains(it.key()))
            m_ffmpeg->stopContinuous(it.key());
        Q_EMIT changed(it.key());
    }
}

void ContinuousRecorder::setPaused(bool paused, const QString &reason)
{
    // Set before the early return, so a second pause with another reason updates the text.
    m_pauseReason = paused ? reason : QString();
    if (paused == m_paused) {
        return;
    }
    // Has to be set before the recordings are stopped: onEnded() checks it and would otherwise
    // schedule them to start again.
    m_paused = paused;
    if (paused) {
        for (auto it = m_wanted.begin(); it != m_wanted.end(); ++it) {
            if (it->retry)
                it->retry->deleteLater();
            if (m_folders.contains(it.key()))
                m_ffmpeg->stopContinuous(it.key());
            Q_EMIT changed(it.key());
        }
        return;
    }
    // A recording that is still stopping is skipped by startOne() because of its entry in
    // m_folders; onEnded() then schedules it, as the pause is over.
    for (const QString &id : m_wanted.keys())
        startOne(id);
}

bool ContinuousRecorder::isRecording(const QString &deviceId) const
{
    // An entry in m_folders may belong to a recording that is still starting, so the service is
    // asked as well.
    return m_folders.contains(deviceId) && m_ffmpeg->isRecordingContinuously(deviceId);
}

QString ContinuousRecorder::problem(const QString &deviceId) const
{
    if (!m_wanted.contains(deviceId))
        return {};
    // While paused, the reason for the pause hides the camera's own problem, which is kept and
    // shows again afterwards.
    if (m_paused)
        return m_pauseReason;
    return m_wanted.value(deviceId).problem;
}

// Takes the id by value because a reference could dangle once the coroutine has waited. Calls that
// are not due (paused, no folder, not wanted, already starting or running) return without effect,
// so callers need not check first.
QCoro::Task<> ContinuousRecorder::startOne(QString id)
{
    if (m_paused || m_folder.isEmpty() || !m_wanted.contains(id) || m_folders.contains(id))
        co_return;
    Wanted &wanted = m_wanted[id];
    if (wanted.retry) {
        wanted.retry->deleteLater();
        wanted.retry = nullptr;
    }
    // Copied because m_wanted may change during the wait, which would leave the reference wanted
    // pointing at nothing.
    const CameraDevice device = wanted.device;
    const Segments segments{cameraFolder(device), mediaBaseName(wanted.name), m_length};
    // Entered before the wait, so a second call in the meantime sees the camera as taken and does
    // not start it twice.
    m_folders.insert(id, segments.folder);
    QPointer<ContinuousRecorder> self(this);
    const bool started = co_await m_ffmpeg->startContinuous(device, segments);
    if (!self)
        co_return;
    if (started) {
        if (m_wanted.contains(id)) {
            m_wanted[id].problem.clear();
            m_wanted[id].running.start();
        }
        Q_EMIT changed(id);
        // Wanted no more (or paused) while it started: it stops now.
        if (!m_wanted.contains(id) || m_paused) {
            m_ffmpeg->stopContinuous(id);
            co_return;
        }
        // The folder, length or name changed while it started: a restart meanwhile found nothing running
        // yet to stop, so this one starts again as it is now asked.
        const Wanted &now = m_wanted.value(id);
        if (segments.folder != cameraFolder(now.device) || segments.length != m_length ||
            segments.baseName != mediaBaseName(now.name)) {
            co_await m_ffmpeg->stopContinuous(id);
            if (self)
                co_await startOne(id);
        }
        co_return;
    }
    // The entry must go, or the retry would take the camera for a running one and return at once.
    m_folders.remove(id);
    if (m_wanted.contains(id) && !m_paused)
        scheduleRetry(id);
}

QCoro::Task<> ContinuousRecorder::restartAll()
{
    QPointer<ContinuousRecorder> self(this);
    // A copy of the keys, since onEnded() removes entries from m_folders while this loop waits.
    const QStringList running = m_folders.keys();
    for (const QString &id : running) {
        co_await m_ffmpeg->stopContinuous(id);
        if (!self)
            co_return;
    }
    // Starting also drops a retry timer that onEnded() set for one of the stops above, so the
    // camera does not wait out that delay.
    for (const QString &id : m_wanted.keys())
        startOne(id);
}

// Only records the reason. The next try is planned by onEnded() or by the failed start in
// startOne().
void ContinuousRecorder::onFailed(const QString &id, const QString &reason)
{
    if (!m_wanted.contains(id))
        return;
    m_wanted[id].problem = QStringLiteral("Continuous recording stopped: ") + reason;
    Q_EMIT changed(id);
}

void ContinuousRecorder::onEnded(const QString &id)
{
    // Taking the entry out frees the camera for the next start and tells which folder to mend.
    const QString folder = m_folders.take(id);
    if (!folder.isEmpty())
        repairNewest(folder);
    if (!m_wanted.contains(id) || m_paused) {
        Q_EMIT changed(id);
        return;
    }
    scheduleRetry(id);
}

// Expects a wanted id: m_wanted[id] would otherwise create an empty entry, so the callers check
// first.
void ContinuousRecorder::scheduleRetry(const QString &id)
{
    // Again after a wait that grows while it keeps failing.
    Wanted &wanted = m_wanted[id];
    // One that ran a good while failed afresh; one that keeps failing at once waits longer each time.
    if (wanted.running.isValid() && wanted.running.elapsed() > 30000)
        wanted.failures = 0;
    // A start that fails never sets the clock again; without this, the next call would measure
    // from the earlier run and reset the count.
    wanted.running.invalidate();
    ++wanted.failures;
    if (wanted.retry)
        wanted.retry->deleteLater();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id, timer] {
        timer->deleteLater();
        startOne(id);
    });
    // Doubles the wait up to eight times: with a delay of 5 s the failures wait 5, 10, 20, 40 and
    // then 40 s again. The limit of 60 s takes effect only with a longer delay, such as 10 s,
    // where the factor 8 would give 80.
    const int factor = 1 << std::min(wanted.failures - 1, 3);
    timer->start(std::min<std::chrono::milliseconds>(m_retryDelay * factor, std::chrono::seconds(60)));
    wanted.retry = timer;
    Q_EMIT changed(id);
}

// Leaves running recordings alone, unlike stopAll(). With m_paused set, onEnded() plans no new try
// when they finish.
void ContinuousRecorder::halt()
{
    m_paused = true;
    for (Wanted &wanted : m_wanted) {
        if (wanted.retry)
            wanted.retry->deleteLater();
    }
}

QCoro::Task<> ContinuousRecorder::stopAll()
{
    QPointer<ContinuousRecorder> self(this);
    m_paused = true; // nothing starts again meanwhile
    const QStringList running = m_folders.keys();
    for (const QString &id : running) {
        co_await m_ffmpeg->stopContinuous(id);
        if (!self)
            co_return;
    }
}

} // namespace camloom
