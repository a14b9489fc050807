/*
 * Passes a capture's output on to listeners and gathers what those listeners need from the
 * capture. Frames and pictures are stamped on arrival and queued to the event loop, while packets
 * go into the history and out at once. Views and other users register their wants under their own
 * address; a change emits wantsChanged(), after which wantedPictureSize() and isJpegWanted() give
 * the combined answer. A destroyed user's wants are dropped by themselves.
 */
#include "framestream.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <chrono>

namespace camloom {

namespace {

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

FrameStream::FrameStream(const QString &deviceId, QObject *parent) : QObject(parent), m_deviceId(deviceId) {}

void FrameStream::setDelivery(Delivery delivery)
{
    if (delivery == m_delivery)
        return;
    m_delivery = delivery;
    Q_EMIT deliveryChanged();
}

void FrameStream::publish(const QByteArray &frame)
{
    if (m_closed)
        return;
    // Taken before queueing, so the time a frame waits in the event loop counts towards the delay
    // a view measures.
    const qint64 time = now();
    QMetaObject::invokeMethod(
        this,
        [this, frame, time] {
            m_frameTime = time;
            Q_EMIT frameReady(frame);
        },
        Qt::QueuedConnection);
}

void FrameStream::publishPicture(const Picture &picture)
{
    if (m_closed || picture.isNull())
        return;
    const qint64 time = now();
    QMetaObject::invokeMethod(
        this,
        [this, picture, time] {
            m_frameTime = time;
            Q_EMIT pictureReady(picture);
        },
        Qt::QueuedConnection);
    if (isJpegWanted())
        encodeJpeg(picture);
}

// 1000 / 30 is 33 whole milliseconds: a picture 20 ms after the last encoding began is skipped,
// not kept for later.
void FrameStream::encodeJpeg(const Picture &picture)
{
    // One at a time and no faster than a browser is sent pictures: newer pictures wait for none.
    if (m_encoding || (m_lastJpeg.isValid() && m_lastJpeg.elapsed() < 1000 / MaxJpegRate))
        return;
    m_encoding = true;
    m_lastJpeg.start();
    QPointer<FrameStream> self(this);
    QThreadPool::globalInstance()->start([self, picture] {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        if (!writer.write(picture.toImage()))
            jpeg.clear();
        // The pointer is only read back on the thread it belongs to.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jpeg] {
                // The call goes through the application object because the stream may be deleted
                // while the pool thread still encodes.
                if (!self)
                    return;
                self->m_encoding = false;
                // The want may have ended during encoding; a failed write leaves the array empty
                // and only frees the encoder for the next picture.
                if (!jpeg.isEmpty() && self->isJpegWanted())
                    self->publish(jpeg);
            },
            Qt::QueuedConnection);
    });
}

void FrameStream::publishPackets(const QByteArray &packets, bool keyFrame)
{
    if (m_closed)
        return;
    m_packets.add(packets, keyFrame);
    Q_EMIT packetsReady(packets, keyFrame);
}

void FrameStream::close()
{
    if (m_closed)
        return;
    // Set at once, so later publishes are refused, while closed() queues behind the frames already
    // waiting.
    m_closed = true;
    m_packets.clear();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closed(); }, Qt::QueuedConnection);
}

void FrameStream::track(const QObject *who)
{
    // One connection per object serves all three kinds of want and stays until the object is
    // destroyed.
    if (m_tracked.contains(who))
        return;
    m_tracked.insert(who, connect(who, &QObject::destroyed, this, [this, who] { forget(who); }));
}

void FrameStream::forget(const QObject *who)
{
    disconnect(m_tracked.take(who));
    // Added with + rather than joined with ||, which would stop at the first hit and leave the
    // other entries behind.
    const bool changed = m_viewSizes.remove(who) + m_jpegWanted.remove(who) + m_fullSize.remove(who) > 0;
    if (changed)
        Q_EMIT wantsChanged();
}

void FrameStream::setPictureSize(const QObject *viewer, QSize pixels)
{
    if (!viewer)
        return;
    if (pixels.isEmpty()) {
        if (m_viewSizes.remove(viewer))
            Q_EMIT wantsChanged();
        return;
    }
    // An unknown viewer yields an invalid size, which never equals the non-empty one here.
    if (m_viewSizes.value(viewer) == pixels)
        return;
    track(viewer);
    m_viewSizes.insert(viewer, pixels);
    Q_EMIT wantsChanged();
}

void FrameStream::wantJpeg(const QObject *who, bool wanted)
{
    if (!who || m_jpegWanted.contains(who) == wanted)
        return;
    if (wanted) {
        track(who);
        m_jpegWanted.insert(who, true);
    } else {
        m_jpegWanted.remove(who);
    }
    Q_EMIT wantsChanged();
}

void FrameStream::holdFullSize(const QObject *who, bool held)
{
    if (!who || m_fullSize.contains(who) == held)
        return;
    if (held) {
        track(who);
        m_fullSize.insert(who, true);
    } else {
        m_fullSize.remove(who);
    }
    Q_EMIT wantsChanged();
}

QSize FrameStream::wantedPictureSize() const
{
    if (!m_jpegWanted.isEmpty() || !m_fullSize.isEmpty())
        return {};
    if (m_viewSizes.isEmpty())
        return IdleSize;
    // Width and height grow separately: views of 640x360 and 320x480 give 640x480.
    QSize box;
    for (const QSize &size : m_viewSizes)
        box = box.expandedTo(size);
    return box;
}

} // namespace camloom
