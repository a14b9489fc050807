#pragma once

#include "camera/capture/mjpegsplitter.h"

#include <QByteArray>

namespace camloom {

// Cuts the body of a multipart/x-mixed-replace answer into its JPEG pictures, part by part: a part with
// a Content-Length is taken by its length, so a picture that holds markers of its own (a thumbnail in its
// EXIF data) stays whole. A stream whose parts give no length is cut at the pictures' end markers, as
// plain Motion-JPEG: waiting for the next boundary would hold every picture back until the next one comes.
// Parts that are not JPEG, and parts that grow past the size cap, are dropped.
//
// Whatever a server sends, the reader holds at most one picture of the cap's size and a few KB besides,
// and each feed() costs time in proportion to its chunk: a boundary line or a part's headers that do not
// end within a few KB are not a part, and the bytes up to the next boundary are dropped (and counted).
class MultipartMjpeg
{
public:
    // Longest boundary line and longest header block of a part that are still read as such.
    static constexpr qsizetype MaxLineBytes = 4 * 1024;
    static constexpr qsizetype MaxHeaderBytes = 8 * 1024;

    explicit MultipartMjpeg(QByteArray boundary,
                            qsizetype maxFrameBytes = MjpegSplitter::DefaultMaxFrameBytes);

    // The boundary named by a Content-Type header value, without quotes; empty when it names none or is
    // not multipart.
    static QByteArray boundaryOf(const QByteArray &contentType);

    void feed(const QByteArray &chunk, const MjpegSplitter::FrameHandler &onFrame);

    qsizetype oversizeDrops() const { return m_oversizeDrops + m_markers.oversizeDrops(); }
    // Boundary lines and part headers that ran on too long, and were dropped with what followed them.
    qsizetype malformedDrops() const { return m_malformedDrops; }
    qsizetype maxFrameBytes() const { return m_maxFrameBytes; }
    // Bytes held between two feeds: what the next chunk may complete.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_pos + m_body.size(); }

private:
    enum class State { Boundary, Headers, Body, Markers };

    bool step(const MjpegSplitter::FrameHandler &onFrame);
    bool stepBoundary();
    bool stepHeaders(const MjpegSplitter::FrameHandler &onFrame);
    bool stepBody(const MjpegSplitter::FrameHandler &onFrame);
    qsizetype available() const { return m_buffer.size() - m_pos; }
    // The part in hand is not one: everything up to the next boundary goes.
    void dropPart();

    QByteArray m_boundary;
    qsizetype m_maxFrameBytes;
    // Unread bytes start at m_pos; what lies before it is consumed and goes at the next compaction.
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_searchFrom = 0; // where a search for the boundary goes on in m_buffer
    State m_state = State::Boundary;
    qsizetype m_length = -1; // of the current part's body, when its headers said
    QByteArray m_body;       // the current part's body so far, reserved to its length
    qsizetype m_oversizeDrops = 0;
    qsizetype m_malformedDrops = 0;
    MjpegSplitter m_markers; // for parts without a length
};

} // namespace camloom
