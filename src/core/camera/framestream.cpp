/*
 * Emits from the event loop, never inside publish or close, so frames queued before close still go
 * out ahead of closed().
 */
#include "framestream.h"

#include <QMetaObject>

namespace camloom {

FrameStream::FrameStream(const QString &deviceId, QObject *parent) : QObject(parent), m_deviceId(deviceId) {}

void FrameStream::publish(const QByteArray &frame)
{
    if (m_closed)
        return;
    QMetaObject::invokeMethod(
        this, [this, frame] { Q_EMIT frameReady(frame); }, Qt::QueuedConnection);
}

void FrameStream::close()
{
    if (m_closed)
        return;
    // Set at once, so a second close queues nothing.
    m_closed = true;
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closed(); }, Qt::QueuedConnection);
}

} // namespace camloom
