#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

namespace camloom {

// Cuts a Motion-JPEG byte stream into single JPEG frames, FF D8 ... FF D9 inclusive.
//
// A start marker always begins a new frame and throws away a frame in progress; bytes outside a frame are
// dropped. Markers are found even when a read ends between their two bytes, since pipe reads fall at any
// offset. A frame that grows past the size cap (a stream that never sends its end marker) is dropped and
// the splitter waits for the next start marker.
//
// The splitter keeps shallow references to the chunks of a frame in progress and copies each frame's
// bytes exactly once, into a buffer of the frame's exact size. Chunks are therefore shared, not copied:
// a chunk made with QByteArray::fromRawData must stay valid until the next feed() returns.
class MjpegSplitter
{
public:
    static constexpr qsizetype DefaultMaxFrameBytes = 16 * 1024 * 1024;

    using FrameHandler = std::function<void(QByteArray &&frame)>;

    explicit MjpegSplitter(qsizetype maxFrameBytes = DefaultMaxFrameBytes);

    // Calls onFrame for every frame completed by this chunk, in stream order.
    void feed(const QByteArray &chunk, const FrameHandler &onFrame);

    bool inFrame() const { return m_inFrame; }
    // Frames thrown away because they outgrew the cap, since construction.
    qsizetype oversizeDrops() const { return m_oversizeDrops; }
    qsizetype maxFrameBytes() const { return m_maxFrameBytes; }

private:
    struct Piece
    {
        QByteArray chunk; // shared with the caller's chunk
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    void startFrame();
    void dropFrame();
    void finishFrame(const QByteArray &chunk, qsizetype from, qsizetype to, const FrameHandler &onFrame);

    qsizetype m_maxFrameBytes;
    QList<Piece> m_pieces;      // the frame in progress from earlier chunks
    qsizetype m_pieceBytes = 0; // their total length
    bool m_inFrame = false;
    // The previous chunk ended with 0xFF: the first byte of the next one may complete a marker.
    bool m_pendingFF = false;
    qsizetype m_oversizeDrops = 0;
};

} // namespace camloom
