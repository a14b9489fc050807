#include "mjpegsplitter.h"

#include <cstring>

namespace camloom {

namespace {

constexpr unsigned char Marker = 0xFF;
constexpr unsigned char StartOfImage = 0xD8;
constexpr unsigned char EndOfImage = 0xD9;

// The 0xFF of a start marker whose second byte arrived in the next chunk.
const QByteArray &markerByte()
{
    static const QByteArray byte(1, char(Marker));
    return byte;
}

} // namespace

MjpegSplitter::MjpegSplitter(qsizetype maxFrameBytes) : m_maxFrameBytes(maxFrameBytes) {}

void MjpegSplitter::feed(const QByteArray &chunk, const FrameHandler &onFrame)
{
    const char *data = chunk.constData();
    const qsizetype n = chunk.size();
    if (n == 0)
        return;

    qsizetype i = 0;
    // Where the frame in progress begins in this chunk; the bytes before it sit in m_pieces.
    qsizetype frameStart = m_inFrame ? 0 : -1;

    if (m_pendingFF) {
        m_pendingFF = false;
        const auto second = static_cast<unsigned char>(data[0]);
        if (second == StartOfImage) {
            startFrame();
            m_pieces.append({markerByte(), 0, 1});
            m_pieceBytes = 1;
            frameStart = 0;
            i = 1;
        } else if (second == EndOfImage && m_inFrame) {
            // The 0xFF already sits at the end of m_pieces.
            finishFrame(chunk, 0, 1, onFrame);
            frameStart = -1;
            i = 1;
        }
    }

    // Marker bytes are never 0xFF themselves, so markers cannot overlap and jumping from one 0xFF to the
    // next visits every candidate the byte-by-byte definition would.
    while (i < n) {
        const void *hit = std::memchr(data + i, Marker, size_t(n - i));
        if (!hit)
            break;
        const qsizetype j = static_cast<const char *>(hit) - data;
        if (j == n - 1) {
            m_pendingFF = true;
            break;
        }
        const auto second = static_cast<unsigned char>(data[j + 1]);
        if (second == StartOfImage) {
            startFrame();
            frameStart = j;
            i = j + 2;
        } else if (second == EndOfImage && m_inFrame) {
            finishFrame(chunk, frameStart, j + 2, onFrame);
            frameStart = -1;
            i = j + 2;
        } else {
            i = j + 1;
        }
    }

    if (m_inFrame) {
        const qsizetype tail = n - frameStart;
        if (m_pieceBytes + tail > m_maxFrameBytes) {
            dropFrame();
        } else {
            m_pieces.append({chunk, frameStart, tail});
            m_pieceBytes += tail;
        }
    }
}

void MjpegSplitter::startFrame()
{
    m_pieces.clear();
    m_pieceBytes = 0;
    m_inFrame = true;
}

void MjpegSplitter::dropFrame()
{
    m_pieces.clear();
    m_pieceBytes = 0;
    m_inFrame = false;
    ++m_oversizeDrops;
}

void MjpegSplitter::finishFrame(const QByteArray &chunk, qsizetype from, qsizetype to,
                                const FrameHandler &onFrame)
{
    const qsizetype total = m_pieceBytes + (to - from);
    if (total > m_maxFrameBytes) {
        dropFrame();
        return;
    }
    QByteArray frame(total, Qt::Uninitialized);
    char *out = frame.data();
    for (const Piece &piece : std::as_const(m_pieces)) {
        std::memcpy(out, piece.chunk.constData() + piece.offset, size_t(piece.length));
        out += piece.length;
    }
    std::memcpy(out, chunk.constData() + from, size_t(to - from));
    m_pieces.clear();
    m_pieceBytes = 0;
    m_inFrame = false;
    onFrame(std::move(frame));
}

} // namespace camloom
