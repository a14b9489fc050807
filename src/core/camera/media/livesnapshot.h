#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace camloom {

class FrameStream;

// A snapshot made from a camera's live frames rather than by opening the camera a second time, which a
// V4L2 camera refuses while its capture runs. The picture is the capture's own, at its full size; decoding
// it and writing the PNG happen on the thread pool, away from the interface.
class LiveSnapshot : public QObject
{
    Q_OBJECT

public:
    // The next frame the stream delivers (a decoded picture as an uncompressed image file, at the camera's
    // own size, which the stream is asked for meanwhile); nothing when it closes first, when its capture
    // fails (the stream is interrupted), or when nothing came within the timeout.
    static QCoro::Task<std::optional<QByteArray>> nextFrame(QPointer<FrameStream> stream,
                                                            std::chrono::milliseconds timeout);
    // The JPEG as PNG bytes, mirrored left to right and then turned clockwise when asked; nothing when it
    // does not decode.
    static QCoro::Task<std::optional<QByteArray>> toPng(QByteArray jpeg, int rotation = 0,
                                                        bool mirrored = false);
    // The same, synchronously, on the calling thread, from a picture of any format Qt reads (a PNG too).
    static std::optional<QByteArray> encodePng(const QByteArray &picture, int rotation = 0,
                                               bool mirrored = false);

Q_SIGNALS:
    void done();

private:
    LiveSnapshot(FrameStream *stream, std::chrono::milliseconds timeout);
    ~LiveSnapshot() override;

    QByteArray m_frame;
    QTimer m_timeout;
    QPointer<FrameStream> m_stream;
    qint64 m_heldSince = 0;
};

} // namespace camloom
