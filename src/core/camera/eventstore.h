#pragma once

#include "camera/motion/motionevent.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace camloom {

class Box;
class LoggingService;
class StorageService;

// The motion events of every camera, kept in the "events" box one map per event, across runs. Past the
// limit the oldest go first, so the box cannot grow without end (each event carries a thumbnail).
class EventStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString BoxName = QStringLiteral("events");
    static constexpr qsizetype DefaultLimit = 500;

    EventStore(StorageService *storage, LoggingService *log, QObject *parent = nullptr);

    void setLimit(qsizetype limit) { m_limit = std::max<qsizetype>(1, limit); }
    qsizetype limit() const { return m_limit; }

    // Opens the box (the settings must be open) and reads it; false, logged, when it cannot be opened.
    bool load();
    bool isLoaded() const { return m_box != nullptr; }

    // Newest first.
    const QList<MotionEvent> &events() const { return m_events; }
    std::optional<MotionEvent> find(const QString &key) const;
    // Adds the event, or replaces the one with the same key (its end and file came later).
    void put(const MotionEvent &event);
    void remove(const QString &key);

Q_SIGNALS:
    void changed();

private:
    void prune();

    StorageService *m_storage;
    LoggingService *m_log;
    std::shared_ptr<Box> m_box;
    QList<MotionEvent> m_events;
    qsizetype m_limit = DefaultLimit;
};

} // namespace camloom
