/*
 * Waits for one picture from a running stream and turns picture bytes into PNG. nextFrame() builds
 * a temporary waiter whose constructor wires the stream's signals and a timer to done(), then
 * suspends until done() first fires. Frame, interruption, close and timeout all end the same way,
 * so whether m_frame is empty tells success from failure. The PNG step is separate: toPng() runs
 * encodePng() on the thread pool.
 */
#include "livesnapshot.h"

#include "camera/capture/framestream.h"
#include "camera/device/cameraconfig.h"
#include "ffmpeg/firstsignal.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <memory>

namespace camloom {

LiveSnapshot::LiveSnapshot(FrameStream *stream, std::chrono::milliseconds timeout)
{
    connect(stream, &FrameStream::interrupted, this, &LiveSnapshot::done);
    connect(stream, &FrameStream::frameReady, this, [this](const QByteArray &jpeg) {
        if (m_frame.isEmpty() && !jpeg.isEmpty()) {
            m_frame = jpeg;
            Q_EMIT done();
        }
    });
    connect(stream, &FrameStream::closed, this, &LiveSnapshot::done);
    // Pictures made before the camera's own size was asked for may be smaller: only later ones count.
    m_stream = stream;
    // The hold is keyed by this waiter and given back in the destructor. The clock is read only
    // after asking, so m_heldSince marks the earliest moment a picture can count.
    stream->holdFullSize(this, true);
    m_heldSince = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    connect(stream, &FrameStream::pictureReady, this, [this](const Picture &picture) {
        // The first picture wins, and one stamped at or before the request is passed over while
        // the wait goes on.
        if (!m_frame.isEmpty() || !m_stream || m_stream->frameTime() <= m_heldSince)
            return;
        QBuffer buffer(&m_frame);
        buffer.open(QIODevice::WriteOnly);
        // A failed write may leave part of an image behind; clearing it keeps "empty" meaning
        // "nothing yet", and a later picture can still succeed.
        if (!QImageWriter(&buffer, "BMP").write(picture.toImage()))
            m_frame.clear();
        if (!m_frame.isEmpty())
            Q_EMIT done();
    });
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &LiveSnapshot::done);
    m_timeout.start(timeout);
}

LiveSnapshot::~LiveSnapshot()
{
    if (m_stream)
        m_stream->holdFullSize(this, false);
}

QCoro::Task<std::optional<QByteArray>> LiveSnapshot::nextFrame(QPointer<FrameStream> stream,
                                                               std::chrono::milliseconds timeout)
{
    if (!stream || stream->isClosed())
        co_return std::nullopt;
    // The waiter lives in the coroutine's frame, so every way out from here releases the full-size
    // hold.
    LiveSnapshot waiter(stream, timeout);
    co_await FirstSignal(&waiter, &LiveSnapshot::done);
    if (waiter.m_frame.isEmpty())
        co_return std::nullopt;
    co_return waiter.m_frame;
}

std::optional<QByteArray> LiveSnapshot::encodePng(const QByteArray &picture, int rotation, bool mirrored)
{
    QBuffer input;
    input.setData(picture);
    input.open(QIODevice::ReadOnly);
    // No format is named, so the reader works it out from the bytes; the BMP made in the
    // constructor decodes here as a JPEG does.
    QImageReader reader(&input);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (rotation != 0 || mirrored)
        image = CameraConfig::oriented(image, rotation, mirrored);
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "PNG");
    if (!writer.write(image))
        return std::nullopt;
    return png;
}

QCoro::Task<std::optional<QByteArray>> LiveSnapshot::toPng(QByteArray jpeg, int rotation, bool mirrored)
{
    // QPromise cannot be copied, so the pool's lambda shares ownership of it and keeps it alive
    // until the result is in.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, jpeg, rotation, mirrored] {
        promise->addResult(encodePng(jpeg, rotation, mirrored));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace camloom
