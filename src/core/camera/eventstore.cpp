/*
 * Keeps motion events in a list sorted newest first and mirrors its changes into a persistent box.
 * load() fills the list from the box, put() and remove() change both, and prune() cuts both down
 * to the limit from the old end. Without an open box, put() and remove() still work on the list
 * alone.
 */
#include "eventstore.h"

#include "log/loggingservice.h"
#include "settings/storageservice.h"
#include "store/box.h"

#include <algorithm>

namespace camloom {

namespace {

const QString Tag = QStringLiteral("Events");

bool newerFirst(const MotionEvent &a, const MotionEvent &b)
{
    // The camera id breaks ties, so events of two cameras that began in the same millisecond still
    // have a fixed order.
    return a.startMs != b.startMs ? a.startMs > b.startMs : a.cameraId < b.cameraId;
}

} // namespace

EventStore::EventStore(StorageService *storage, LoggingService *log, QObject *parent)
    : QObject(parent), m_storage(storage), m_log(log)
{
}

bool EventStore::load()
{
    BoxResult failure;
    m_box = m_storage->openBox(BoxName, &failure);
    if (!m_box) {
        m_log->error(Tag, QStringLiteral("The events cannot be kept: ") + failure.message);
        return false;
    }
    m_events.clear();
    for (const BoxKey &key : m_box->keys()) {
        const QVariant value = m_box->get(key);
        if (value.metaType() != QMetaType::fromType<BoxMap>())
            continue;
        // The stored key must match the one computed from the content, because prune() later
        // deletes from the box by event.key().
        MotionEvent event = MotionEvent::fromMap(value.value<BoxMap>());
        // Entries that do not read as an event (another version's, or damaged) are left alone.
        if (!event.cameraId.isEmpty() && !key.isInteger() && key.text() == event.key())
            m_events.append(std::move(event));
    }
    std::sort(m_events.begin(), m_events.end(), newerFirst);
    prune();
    Q_EMIT changed();
    return true;
}

std::optional<MotionEvent> EventStore::find(const QString &key) const
{
    for (const MotionEvent &event : m_events) {
        if (event.key() == key)
            return event;
    }
    return std::nullopt;
}

void EventStore::put(const MotionEvent &event)
{
    if (event.cameraId.isEmpty())
        return;
    const QString key = event.key();
    auto it =
        std::find_if(m_events.begin(), m_events.end(), [&](const MotionEvent &e) { return e.key() == key; });
    // A new event goes in at its sorted place, which lower_bound finds only while the list is in
    // newerFirst order.
    if (it != m_events.end())
        *it = event;
    else
        m_events.insert(std::lower_bound(m_events.begin(), m_events.end(), event, newerFirst), event);
    if (m_box)
        m_box->put(key, QVariant::fromValue(event.toMap()));
    prune();
    Q_EMIT changed();
}

void EventStore::remove(const QString &key)
{
    const auto count = m_events.removeIf([&](const MotionEvent &e) { return e.key() == key; });
    if (count == 0)
        return;
    if (m_box)
        m_box->remove(key);
    Q_EMIT changed();
}

void EventStore::prune()
{
    // The last event is the oldest. With 501 events and a limit of 500 one goes, possibly the one
    // put() has just added.
    while (m_events.size() > m_limit) {
        const MotionEvent oldest = m_events.takeLast();
        if (m_box)
            m_box->remove(oldest.key());
    }
}

} // namespace camloom
