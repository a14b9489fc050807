#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace camloom {

// The smallest Matroska stream that carries Motion-JPEG frames with their own timestamps, written to an
// encoder's standard input. A raw MJPEG pipe has no time in it, so an encoder would assume a fixed frame
// rate and a camera that delivers fewer frames would make a file that plays too fast.
//
// The stream is a header followed by one cluster per frame; the segment's size is left open, as for a live
// stream, so nothing has to be rewritten at the end.
class MatroskaWriter
{
public:
    // Millisecond timestamps.
    static constexpr qint64 NanosecondsPerTick = 1000000;

    // EBML header, the open segment, its info and one video track of the given picture size; with sound,
    // a second track of 16-bit little-endian PCM at the given rate and channels.
    static QByteArray header(QSize pictureSize, int soundRate = 0, int soundChannels = 0);
    // One cluster holding one key frame shown at timestampMs (from the start of the stream).
    static QByteArray frame(const QByteArray &jpeg, qint64 timestampMs);
    // One cluster holding a piece of sound (track 2) that begins at timestampMs.
    static QByteArray sound(const QByteArray &pcm, qint64 timestampMs);

    // The picture size a JPEG declares in its frame header, without decoding it; nothing when the bytes
    // hold no readable frame header.
    static std::optional<QSize> jpegSize(const QByteArray &jpeg);
};

} // namespace camloom
