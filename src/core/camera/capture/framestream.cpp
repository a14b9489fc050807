#include "framestream.h"

#include <QMetaObject>

#include <chrono>

namespace camloom {

FrameStream::FrameStream(const QString &deviceId, QObject *parent) : QObject(parent), m_deviceId(deviceId) {}

void FrameStream::publish(const QByteArray &frame)
{
    if (m_closed)
        return;
    const qint64 time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    QMetaObject::invokeMethod(
        this,
        [this, frame, time] {
            m_frameTime = time;
            Q_EMIT frameReady(frame);
        },
        Qt::QueuedConnection);
}

void FrameStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closed(); }, Qt::QueuedConnection);
}

} // namespace camloom
