#pragma once

#include "packethistory.h"
#include "picture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

namespace camloom {

// The broadcast stream of one device's pictures. Any number of listeners connect to frameReady();
// each hears every frame published after it connected, always in a later turn of the event loop, never
// inside publish(). When the capture ends the stream closes and listeners hear closed() ("done").
// A frame is a complete JPEG (FF D8 ... FF D9) in its own byte array; listeners may keep it.
// The capture service owns its streams and deletes each one right after its closed() was delivered: keep
// a stream in a QPointer, and treat a null one as ended.
//
// A camera that sends H.264 or H.265 is decoded once, outside the app, to pictures the screen draws as they
// are (pictureReady()), at the size the largest view asks for. Its own packets pass by too (packetsReady(),
// MPEG-TS), with the run since the last key frame kept, so a recording can start on a key frame at once.
// JPEG is made from its pictures only while someone wants JPEG (the share), at most MaxJpegRate a second.
class FrameStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxJpegRate = 30;
    // What a camera is decoded for while nobody asks for its pictures (every view of it hidden or gone, a
    // capture kept for a recording): pictures still come, so a stalled camera is still noticed, but small.
    static constexpr QSize IdleSize{320, 180};

    // What the capture behind the stream delivers: JPEG frames, or decoded pictures with the camera's own
    // packets (JPEG only while wanted). Unknown until the capture has a worker.
    enum class Delivery { Unknown, JpegFrames, Pictures };

    explicit FrameStream(const QString &deviceId, QObject *parent = nullptr);

    const QString &deviceId() const { return m_deviceId; }
    bool isClosed() const { return m_closed; }
    Delivery delivery() const { return m_delivery; }
    // Said by the capture each time it has a new worker; deliveryChanged() follows a change at once.
    void setDelivery(Delivery delivery);
    // While frameReady() or pictureReady() is being emitted: when that frame was published, in nanoseconds
    // of std::chrono::steady_clock. Lets a view measure how long a frame took to reach the screen.
    qint64 frameTime() const { return m_frameTime; }

    // Dropped silently once the stream is closed. The publish time is taken as the frame's arrival: the
    // capture publishes a frame in the same turn that read its last byte from the pipe.
    void publish(const QByteArray &frame);
    // A decoded picture, heard like a frame in a later turn.
    void publishPicture(const Picture &picture);
    // A run of the camera's own packets. Heard at once, inside this call, so that whoever takes
    // packetsSinceKeyFrame() and then listens misses nothing and hears nothing twice.
    void publishPackets(const QByteArray &packets, bool keyFrame);
    // Whole runs from the last key frame on; empty before the first key frame or once they outgrew
    // PacketHistory's bound.
    QList<QByteArray> packetsSinceKeyFrame() const { return m_packets.runs(); }
    // Idempotent. closed() follows every frame published before it.
    void close();
    // The capture behind the stream failed and waits to be started again: interrupted() follows at once,
    // since the last picture is no longer the camera's present one. The stream stays open.
    void interrupt() { Q_EMIT interrupted(); }

    // What the stream's viewers need. A view asks for the pixels it covers (an empty size: nothing
    // now); JPEG wanted, or the full size held (a snapshot), asks for the camera's own size.
    void setPictureSize(const QObject *viewer, QSize pixels);
    void wantJpeg(const QObject *who, bool wanted);
    void holdFullSize(const QObject *who, bool held);
    // The box every picture must cover, or an empty size for the camera's own size; IdleSize while nobody
    // asks for anything.
    QSize wantedPictureSize() const;
    bool isJpegWanted() const { return !m_jpegWanted.isEmpty(); }

Q_SIGNALS:
    void frameReady(const QByteArray &jpeg);
    void pictureReady(const camloom::Picture &picture);
    void packetsReady(const QByteArray &packets, bool keyFrame);
    void closed();
    void interrupted();
    void wantsChanged();
    void deliveryChanged();

private:
    void encodeJpeg(const Picture &picture);
    void forget(const QObject *who);
    void track(const QObject *who);

    QString m_deviceId;
    bool m_closed = false;
    Delivery m_delivery = Delivery::Unknown;
    qint64 m_frameTime = 0;
    PacketHistory m_packets;
    QHash<const QObject *, QSize> m_viewSizes;
    QHash<const QObject *, bool> m_jpegWanted;
    QHash<const QObject *, bool> m_fullSize;
    QHash<const QObject *, QMetaObject::Connection> m_tracked;
    bool m_encoding = false;
    QElapsedTimer m_lastJpeg;
};

} // namespace camloom
