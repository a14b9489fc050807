#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace camloom {

// The broadcast stream of one device's JPEG frames. Any number of listeners connect to frameReady();
// each hears every frame published after it connected, always in a later turn of the event loop, never
// inside publish(). When the capture ends the stream closes and listeners hear closed() ("done").
// A frame is a complete JPEG (FF D8 ... FF D9) in its own byte array; listeners may keep it.
// The capture service owns its streams and deletes each one right after its closed() was delivered: keep
// a stream in a QPointer, and treat a null one as ended.
class FrameStream : public QObject
{
    Q_OBJECT

public:
    explicit FrameStream(const QString &deviceId, QObject *parent = nullptr);

    const QString &deviceId() const { return m_deviceId; }
    bool isClosed() const { return m_closed; }
    // While frameReady() is being emitted: when that frame was published, in nanoseconds of
    // std::chrono::steady_clock. Lets a view measure how long a frame took to reach the screen.
    qint64 frameTime() const { return m_frameTime; }

    // Dropped silently once the stream is closed. The publish time is taken as the frame's arrival: the
    // capture publishes a frame in the same turn that read its last byte from the pipe.
    void publish(const QByteArray &frame);
    // Idempotent. closed() follows every frame published before it.
    void close();
    // The capture behind the stream failed and waits to be started again: interrupted() follows at once,
    // since the last picture is no longer the camera's present one. The stream stays open.
    void interrupt() { Q_EMIT interrupted(); }

Q_SIGNALS:
    void frameReady(const QByteArray &jpeg);
    void closed();
    void interrupted();

private:
    QString m_deviceId;
    bool m_closed = false;
    qint64 m_frameTime = 0;
};

} // namespace camloom
