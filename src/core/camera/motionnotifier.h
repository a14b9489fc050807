#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>

namespace camloom {

class CameraConfigStore;
class CameraNotifier;
class EventStore;
class MotionService;

// The window's side of motion: every camera whose settings ask for it is watched (its capture runs for
// that, tile or not), the cameras with motion now, and the events list with its actions.
class MotionNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList activeIds READ activeIds NOTIFY activeChanged)
    Q_PROPERTY(int eventCount READ eventCount NOTIFY eventsChanged)

public:
    using Opener = std::function<bool(const QUrl &)>;

    MotionNotifier(MotionService *motion, EventStore *events, CameraNotifier *cameras,
                   CameraConfigStore *configs, Opener open, QObject *parent = nullptr);

    QStringList activeIds() const { return m_active; }
    int eventCount() const;

    // From now on (the window's run) the cameras whose settings ask for it are watched, and the others
    // let go, whenever the settings or the cameras change.
    void start();
    void apply();

    // Newest first, each {"key", "cameraId", "cameraName", "day" ("yyyy-MM-dd", local), "time" ("HH:mm:ss"),
    // "startMs", "seconds" (length), "thumbnail" (a data: URL, "" for none), "file" (the recording, ""
    // when it has none or it is gone), "folder"}.
    Q_INVOKABLE QVariantList events() const;
    // The system's player for the event's recording; false when it has none (any more).
    Q_INVOKABLE bool play(const QString &key);
    Q_INVOKABLE bool showInFolder(const QString &key);
    // Asks the window to open the events sheet.
    Q_INVOKABLE void requestSheet() { Q_EMIT sheetRequested(); }
    // The event goes from the list; its recording is deleted with it when no other event is in it.
    Q_INVOKABLE void deleteEvent(const QString &key);

Q_SIGNALS:
    void activeChanged();
    void eventsChanged();
    void sheetRequested();

private:
    void setActive(const QString &id, bool active);

    MotionService *m_motion;
    EventStore *m_events;
    CameraNotifier *m_cameras;
    CameraConfigStore *m_configs;
    Opener m_open;
    QStringList m_active;
};

} // namespace camloom
