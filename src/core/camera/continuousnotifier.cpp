/*
 * Turns the user's recording settings into orders for the recorder and the folder keeper. Two
 * paths run through it: camera state changes reach updateWanted(), which passes on the folder and
 * the cameras to record, while the setters go through save() and applyRules(), which pass on file
 * length, age and size limits. The getters for pausing, problems and running recordings hold
 * nothing themselves but ask those two helpers.
 */
#include "continuousnotifier.h"

#include "camera/archive/recordingkeeper.h"
#include "cameranotifier.h"
#include "continuousrecorder.h"
#include "ffmpegcameraservice.h"
#include "settings/settingkeys.h"
#include "settings/storageservice.h"

namespace camloom {

ContinuousNotifier::ContinuousNotifier(FFmpegCameraService *ffmpeg, StorageService *storage,
                                       LoggingService *log, QObject *parent,
                                       std::unique_ptr<FreeSpaceSource> space)
    : QObject(parent), m_ffmpeg(ffmpeg), m_storage(storage), m_log(log),
      m_space(space ? std::move(space) : std::make_unique<DiskFreeSpace>()),
      m_recorder(new ContinuousRecorder(ffmpeg, log, this)),
      m_keeper(new RecordingKeeper(m_space.get(), log, this))
{
    connect(m_recorder, &ContinuousRecorder::changed, this, &ContinuousNotifier::changed);
    // The recorder is switched before the signals go out, so whoever reads the state on changed()
    // already sees the new one.
    connect(m_keeper, &RecordingKeeper::pausedChanged, this, [this](bool paused, const QString &reason) {
        m_recorder->setPaused(paused, reason);
        Q_EMIT notice(paused ? reason : QStringLiteral("Recording goes on: the disk has room again"));
        Q_EMIT changed();
    });
}

ContinuousNotifier::~ContinuousNotifier() = default;

void ContinuousNotifier::follow(CameraNotifier *cameras)
{
    m_cameras = cameras;
    connect(cameras, &CameraNotifier::stateChanged, this, &ContinuousNotifier::updateWanted);
    updateWanted();
}

// May be called before follow(): the ids are kept, and updateWanted() does nothing until there are
// cameras to look at.
void ContinuousNotifier::recordOnly(const QStringList &ids)
{
    m_only = ids;
    updateWanted();
}

void ContinuousNotifier::load()
{
    // Without open settings the members keep their defaults, and the folder is still looked after.
    if (m_storage && m_storage->isReady()) {
        m_segmentMinutes = int(m_storage->getSetting<qint64>(SettingKeys::segmentMinutes.name).value_or(10));
        m_keepDays = int(m_storage->getSetting<qint64>(SettingKeys::keepDays.name).value_or(7));
        m_capGb = m_storage->getSetting<double>(SettingKeys::recordingsCapGb.name).value_or(0);
        m_removeOthers = m_storage->getSetting<bool>(SettingKeys::removeOtherRecordings.name).value_or(false);
    }
    applyRules();
    // The interval is handed over here, so setCheckInterval() has to be called before load().
    m_keeper->start(m_interval);
    Q_EMIT changed();
}

// Clamps the members in place, so the getters report the limits really in force. It starts from
// the keeper's present rules and replaces three fields, which leaves the others as they were.
void ContinuousNotifier::applyRules()
{
    m_segmentMinutes = std::clamp(m_segmentMinutes, 1, 24 * 60);
    m_keepDays = std::clamp(m_keepDays, 1, 3650);
    m_capGb = std::clamp(m_capGb, 0.0, 1.0e6);
    RetentionRules rules = m_keeper->rules();
    rules.keepDays = m_keepDays;
    rules.capBytes = qint64(m_capGb * double(RetentionRules::GB));
    rules.alsoOthers = m_removeOthers;
    m_keeper->setRules(rules);
    m_recorder->setSegmentLength(std::chrono::minutes(m_segmentMinutes));
}

void ContinuousNotifier::updateWanted()
{
    if (!m_cameras)
        return;
    const CameraState &state = m_cameras->state();
    const QString folder = state.recordingDirectory;
    if (m_keeper->folder() != folder)
        m_keeper->setFolder(folder);
    // The folder goes first: startOne() refuses to start without one, and a new camera handed over
    // earlier would begin in the old folder and have to be restarted.
    m_recorder->setFolder(folder);
    QList<CameraDevice> wanted;
    QHash<QString, QString> names;
    for (const CameraDevice &device : state.devices) {
        if (!device.isFFmpegDevice())
            continue;
        // A list given to recordOnly() replaces the per-camera setting entirely; the two are not
        // combined.
        const bool asked =
            m_only.isEmpty() ? state.config(device.id).recordContinuously : m_only.contains(device.id);
        if (!asked)
            continue;
        wanted.append(device);
        names.insert(device.id, state.displayName(device.id));
    }
    m_recorder->setWanted(wanted, names);
}

// A fifth of the whole disk, not of its free space: a 500 GB disk gives 100.
double ContinuousNotifier::defaultCapGb() const
{
    const DiskSpace disk = m_space->space(m_keeper->folder());
    return double(disk.total / 5) / double(RetentionRules::GB);
}

bool ContinuousNotifier::isPaused() const
{
    return m_keeper->isPaused();
}

QString ContinuousNotifier::pauseReason() const
{
    return m_keeper->pauseReason();
}

QStringList ContinuousNotifier::recordingIds() const
{
    QStringList ids;
    for (const QString &id : m_recorder->wantedIds())
        if (m_recorder->isRecording(id))
            ids.append(id);
    // The ids come from the keys of a QHash, whose order is arbitrary; sorting keeps the list
    // steady between calls.
    ids.sort();
    return ids;
}

QVariantMap ContinuousNotifier::problems() const
{
    QVariantMap map;
    for (const QString &id : m_recorder->wantedIds())
        if (const QString problem = m_recorder->problem(id); !problem.isEmpty())
            map.insert(id, problem);
    return map;
}

// Applies the rules even when the settings cannot be written, so a change then holds for this run.
// The keeper is asked to check at once rather than at its next interval.
void ContinuousNotifier::save(const QString &key, const QVariant &value)
{
    applyRules();
    if (m_storage && m_storage->isReady())
        m_storage->setSetting(key, value);
    m_keeper->check();
    Q_EMIT changed();
}

void ContinuousNotifier::setSegmentMinutes(int minutes)
{
    m_segmentMinutes = minutes;
    // The stored value is clamped here because the argument is worked out before save() runs
    // applyRules(): for 0 minutes the member is still 0 at this point, while 1 is stored. It is a
    // qint64 because load() reads it back as one.
    save(SettingKeys::segmentMinutes.name, qint64(std::clamp(minutes, 1, 24 * 60)));
}

void ContinuousNotifier::setKeepDays(int days)
{
    m_keepDays = days;
    save(SettingKeys::keepDays.name, qint64(std::clamp(days, 1, 3650)));
}

void ContinuousNotifier::setCapGb(double gb)
{
    m_capGb = gb;
    save(SettingKeys::recordingsCapGb.name, std::clamp(gb, 0.0, 1.0e6));
}

void ContinuousNotifier::setRemoveOthers(bool remove)
{
    m_removeOthers = remove;
    save(SettingKeys::removeOtherRecordings.name, remove);
}

} // namespace camloom
