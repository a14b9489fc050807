#include "multipartmjpeg.h"

#include <QList>

namespace camloom {

namespace {

bool isJpeg(const char *data, qsizetype size)
{
    return size >= 4 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8;
}

} // namespace

MultipartMjpeg::MultipartMjpeg(QByteArray boundary, qsizetype maxFrameBytes)
    : m_boundary(std::move(boundary)), m_maxFrameBytes(maxFrameBytes), m_markers(maxFrameBytes)
{
}

QByteArray MultipartMjpeg::boundaryOf(const QByteArray &contentType)
{
    const QList<QByteArray> fields = contentType.split(';');
    if (fields.isEmpty() || !fields.first().trimmed().toLower().startsWith("multipart/"))
        return {};
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray field = fields.at(i).trimmed();
        if (!field.toLower().startsWith("boundary="))
            continue;
        QByteArray value = field.mid(9).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

void MultipartMjpeg::feed(const QByteArray &chunk, const MjpegSplitter::FrameHandler &onFrame)
{
    if (m_boundary.isEmpty())
        return;
    if (m_state == State::Markers) {
        m_markers.feed(chunk, onFrame);
        return;
    }
    m_buffer.append(chunk);
    while (step(onFrame)) {
    }
}

void MultipartMjpeg::drop(qsizetype bytes)
{
    m_buffer.remove(0, bytes);
    m_searchFrom = 0;
}

// One state change when the buffer allows it; false when more bytes are needed.
bool MultipartMjpeg::step(const MjpegSplitter::FrameHandler &onFrame)
{
    switch (m_state) {
    case State::Boundary: {
        // Servers disagree on whether the boundary in the body carries the "--" the header leaves out:
        // the bare boundary is looked for, at the start of a line or of the body.
        const qsizetype at = m_buffer.indexOf(m_boundary, m_searchFrom);
        if (at < 0) {
            // Keep only what could be the start of a boundary split across chunks.
            const qsizetype keep = m_boundary.size() - 1;
            if (m_buffer.size() > keep)
                drop(m_buffer.size() - keep);
            return false;
        }
        const qsizetype lineEnd = m_buffer.indexOf('\n', at + m_boundary.size());
        if (lineEnd < 0) {
            m_searchFrom = at;
            if (at > 0)
                drop(at);
            return false;
        }
        drop(lineEnd + 1);
        m_state = State::Headers;
        return true;
    }
    case State::Headers: {
        qsizetype end = m_buffer.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        const qsizetype bare = m_buffer.indexOf("\n\n");
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            skip = 2;
        }
        // A part that starts with its picture at once, without headers, gives no length either.
        const bool pictureFirst =
            m_buffer.size() >= 2 && uchar(m_buffer.at(0)) == 0xFF && uchar(m_buffer.at(1)) == 0xD8;
        if (pictureFirst)
            end = -1;
        else if (end < 0) {
            if (m_buffer.size() > 16 * 1024) { // headers never run this long: not a part
                drop(m_buffer.size());
                m_state = State::Boundary;
            }
            return false;
        }
        m_length = -1;
        const QList<QByteArray> lines = end >= 0 ? m_buffer.left(end).split('\n') : QList<QByteArray>{};
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
                continue;
            bool ok = false;
            const qlonglong length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            if (ok && length >= 0)
                m_length = qsizetype(length);
        }
        if (end >= 0)
            drop(end + skip);
        if (m_length < 0) {
            // From here on the whole body is cut at the end markers; boundaries and headers are text
            // between pictures and fall away.
            m_state = State::Markers;
            const QByteArray rest = std::exchange(m_buffer, QByteArray());
            m_markers.feed(rest, onFrame);
            return false;
        }
        if (m_length > m_maxFrameBytes) {
            ++m_oversizeDrops;
            m_state = State::Boundary;
            return true;
        }
        m_state = State::Body;
        return true;
    }
    case State::Body: {
        if (m_buffer.size() < m_length)
            return false;
        if (isJpeg(m_buffer.constData(), m_length))
            onFrame(QByteArray(m_buffer.constData(), m_length));
        drop(m_length);
        m_state = State::Boundary;
        return true;
    }
    case State::Markers:
        return false;
    }
    return false;
}

} // namespace camloom
