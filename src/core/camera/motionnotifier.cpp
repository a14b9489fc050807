/*
 * Turns camera settings into motion watches, and motion events into a list the window can show,
 * play and delete from. Once start has run, a change in the configs or the camera state leads to
 * apply, which hands each wanted camera to the motion service and lets go of the watched ones that
 * are no longer wanted. Signals come back the other way: activity updates the list of active ids,
 * a changed event store is passed on, and a started event may raise a desktop notification. The
 * actions look an event up by its key at the moment they are called.
 */
#include "motionnotifier.h"

#include "cameraconfigstore.h"
#include "cameranotifier.h"
#include "eventstore.h"
#include "motionservice.h"
#include "platform/desktopnotifications.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace camloom {

MotionNotifier::MotionNotifier(MotionService *motion, EventStore *events, CameraNotifier *cameras,
                               CameraConfigStore *configs, Opener open, QObject *parent)
    : QObject(parent), m_motion(motion), m_events(events), m_cameras(cameras), m_configs(configs),
      m_open(std::move(open))
{
    connect(m_motion, &MotionService::activeChanged, this, &MotionNotifier::setActive);
    connect(m_events, &EventStore::changed, this, &MotionNotifier::eventsChanged);
    // The notify setting is read when the motion starts, so a change in the settings counts from
    // the next event on.
    connect(m_motion, &MotionService::motionStarted, this, [this](const MotionEvent &event) {
        if (m_motion->notifies(event.cameraId))
            DesktopNotifications::notify(QStringLiteral("Motion"),
                                         QStringLiteral("Motion on ") + event.cameraName);
    });
}

void MotionNotifier::start()
{
    // Unique connections keep a second start from making apply run twice for each change.
    connect(m_configs, &CameraConfigStore::changed, this, &MotionNotifier::apply, Qt::UniqueConnection);
    connect(m_cameras, &CameraNotifier::stateChanged, this, &MotionNotifier::apply, Qt::UniqueConnection);
    // The signals only tell of later changes, so the cameras already known are taken up here.
    apply();
}

int MotionNotifier::eventCount() const
{
    return int(m_events->events().size());
}

void MotionNotifier::apply()
{
    QList<QString> wanted;
    for (const CameraDevice &device : m_cameras->state().devices) {
        if (!device.isFFmpegDevice() || !m_configs->contains(device.key()))
            continue;
        const CameraConfig config = m_configs->config(device.key());
        // A camera whose sensitivity was never set counts as Off and is not watched.
        const MotionSensitivity sensitivity = config.motionSensitivity.value_or(MotionSensitivity::Off);
        if (sensitivity == MotionSensitivity::Off)
            continue;
        MotionService::Settings settings;
        settings.cameraName = config.displayName(device.name);
        settings.sensitivity = sensitivity;
        settings.record = config.recordOnMotion;
        settings.notify = config.notifyOnMotion;
        settings.mask = config.motionMask;
        m_motion->watch(device, settings);
        wanted.append(device.id);
    }
    // Also catches cameras that have left the device list, as those never reach wanted. watchedIds
    // returns a list of its own, so unwatching inside the loop does not disturb it.
    for (const QString &id : m_motion->watchedIds()) {
        if (!wanted.contains(id)) {
            m_motion->unwatch(id);
            setActive(id, false);
        }
    }
}

void MotionNotifier::setActive(const QString &id, bool active)
{
    // Repeats are dropped here, so an id is listed once and activeChanged means a real change.
    // That lets apply clear a camera whose end of motion was already reported.
    if (active == m_active.contains(id))
        return;
    if (active)
        m_active.append(id);
    else
        m_active.removeAll(id);
    Q_EMIT activeChanged();
}

// Built anew on each call, with the recording looked for on disk each time. An event from 10000 to
// 13500 ms gives 3.5 seconds; one without an end time gives -1.
QVariantList MotionNotifier::events() const
{
    QVariantList list;
    for (const MotionEvent &event : m_events->events()) {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(event.startMs);
        const bool hasFile = !event.file.isEmpty() && QFileInfo::exists(event.file);
        list.append(QVariantMap{
            {QStringLiteral("key"), event.key()},
            {QStringLiteral("cameraId"), event.cameraId},
            {QStringLiteral("cameraName"), event.cameraName},
            {QStringLiteral("day"), start.toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("time"), start.toString(QStringLiteral("HH:mm:ss"))},
            {QStringLiteral("startMs"), event.startMs},
            {QStringLiteral("seconds"), event.endMs > 0 ? (event.endMs - event.startMs) / 1000.0 : -1.0},
            {QStringLiteral("thumbnail"), event.thumbnail.isEmpty()
                                              ? QString()
                                              : QStringLiteral("data:image/jpeg;base64,") +
                                                    QString::fromLatin1(event.thumbnail.toBase64())},
            {QStringLiteral("file"), hasFile ? event.file : QString()},
            {QStringLiteral("folder"), hasFile ? QFileInfo(event.file).absolutePath() : QString()},
        });
    }
    return list;
}

bool MotionNotifier::play(const QString &key)
{
    const std::optional<MotionEvent> event = m_events->find(key);
    if (!event || event->file.isEmpty() || !QFileInfo::exists(event->file) || !m_open)
        return false;
    return m_open(QUrl::fromLocalFile(event->file));
}

// Needs only the folder, so it still works when the recording itself has been deleted or moved.
bool MotionNotifier::showInFolder(const QString &key)
{
    const std::optional<MotionEvent> event = m_events->find(key);
    if (!event || event->file.isEmpty() || !m_open)
        return false;
    const QString folder = QFileInfo(event->file).absolutePath();
    return QFileInfo(folder).isDir() && m_open(QUrl::fromLocalFile(folder));
}

void MotionNotifier::deleteEvent(const QString &key)
{
    // A copy of the event, still usable for its file after the store has let it go.
    const std::optional<MotionEvent> event = m_events->find(key);
    if (!event)
        return;
    // Removed before the loop below, which would otherwise find this same event and keep the file.
    m_events->remove(key);
    // While the camera is recording, the file is left alone, as it may be the one being written.
    if (event->file.isEmpty() || m_motion->isRecording(event->cameraId))
        return;
    // A recording that holds other events too stays for them.
    for (const MotionEvent &other : m_events->events()) {
        if (other.file == event->file)
            return;
    }
    QFile::remove(event->file);
}

} // namespace camloom
