#pragma once

#include "mjpegsplitter.h"

#include <QByteArray>

namespace camloom {

// Cuts the body of a multipart/x-mixed-replace answer into its JPEG pictures, part by part: a part with
// a Content-Length is taken by its length, so a picture that holds markers of its own (a thumbnail in its
// EXIF data) stays whole. A stream whose parts give no length is cut at the pictures' end markers, as
// plain Motion-JPEG: waiting for the next boundary would hold every picture back until the next one comes.
// Parts that are not JPEG, and parts that grow past the size cap, are dropped.
class MultipartMjpeg
{
public:
    explicit MultipartMjpeg(QByteArray boundary,
                            qsizetype maxFrameBytes = MjpegSplitter::DefaultMaxFrameBytes);

    // The boundary named by a Content-Type header value, without quotes; empty when it names none or is
    // not multipart.
    static QByteArray boundaryOf(const QByteArray &contentType);

    void feed(const QByteArray &chunk, const MjpegSplitter::FrameHandler &onFrame);

    qsizetype oversizeDrops() const { return m_oversizeDrops + m_markers.oversizeDrops(); }
    qsizetype maxFrameBytes() const { return m_maxFrameBytes; }

private:
    enum class State { Boundary, Headers, Body, Markers };

    bool step(const MjpegSplitter::FrameHandler &onFrame);
    void drop(qsizetype bytes);

    QByteArray m_boundary;
    qsizetype m_maxFrameBytes;
    QByteArray m_buffer;
    qsizetype m_searchFrom = 0; // where a search for the boundary goes on in m_buffer
    State m_state = State::Boundary;
    qsizetype m_length = -1; // of the current part's body, when its headers said
    qsizetype m_oversizeDrops = 0;
    MjpegSplitter m_markers; // for parts without a length
};

} // namespace camloom
