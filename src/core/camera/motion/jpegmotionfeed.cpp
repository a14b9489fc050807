/*
 * Thins a stream's JPEG frames, decodes the chosen ones to small grey pictures and hands them to
 * the motion watcher with wall-clock times. An interrupted or closed stream interrupts the
 * watcher. Stream and watcher are held weakly, so either may go first.
 */
#include "jpegmotionfeed.h"

#include "camera/capture/framestream.h"
#include "greydecoder.h"
#include "motionwatcher.h"

#include <QDateTime>

#include <chrono>

namespace camloom {

JpegMotionFeed::JpegMotionFeed(FrameStream *stream, MotionWatcher *watcher, QObject *parent)
    : QObject(parent), m_stream(stream), m_watcher(watcher)
{
    if (!stream)
        return;
    connect(stream, &FrameStream::frameReady, this, &JpegMotionFeed::onFrame);
    connect(stream, &FrameStream::interrupted, this, [this] {
        if (m_watcher)
            m_watcher->interrupt();
    });
    connect(stream, &FrameStream::closed, this, [this] {
        if (m_watcher)
            m_watcher->interrupt();
    });
}

// The offset is fixed at the first call, so setting the wall clock later does not make frame times
// jump. A steady time of 5250000000 ns gives the offset plus 5250 ms.
qint64 JpegMotionFeed::wallMs(qint64 steadyNs)
{
    // Read once: both clocks' difference stays put while the wall clock is not set.
    static const qint64 offsetMs =
        QDateTime::currentMSecsSinceEpoch() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count();
    return offsetMs + steadyNs / 1000000;
}

qint64 JpegMotionFeed::wallNowMs()
{
    return wallMs(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void JpegMotionFeed::onFrame(const QByteArray &jpeg)
{
    if (!m_watcher || !m_stream || m_watcher->sensitivity() == MotionSensitivity::Off)
        return;
    // With MaxRate 10, a frame less than 95 ms after the last decoded one is skipped. A frame with
    // an earlier time is let through, so a step back cannot stall the feed.
    const qint64 ms = wallMs(m_stream->frameTime());
    // A little short of the full interval, so a camera at exactly ten a second keeps every frame.
    if (m_lastMs >= 0 && ms - m_lastMs < 1000 / MaxRate - 5 && ms >= m_lastMs)
        return;
    const GreyPicture picture = GreyDecoder::decode(jpeg);
    if (picture.isNull())
        return;
    // Set only after a successful decode, so an unreadable frame does not use up the interval.
    m_lastMs = ms;
    ++m_decoded;
    m_watcher->feed(picture, ms, jpeg);
}

} // namespace camloom
