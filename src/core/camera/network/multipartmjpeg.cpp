#include "multipartmjpeg.h"

#include <QByteArrayView>
#include <QList>

#include <algorithm>

namespace camloom {

namespace {

bool isJpeg(const QByteArray &data)
{
    return data.size() >= 4 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8;
}

// Where needle starts in data, looking only at the limit bytes from `from` on; -1 when not there.
template<typename Needle>
qsizetype findWithin(const QByteArray &data, Needle needle, qsizetype from, qsizetype limit)
{
    const qsizetype length = std::min(data.size() - from, limit);
    if (length <= 0)
        return -1;
    const qsizetype at = QByteArrayView(data).sliced(from, length).indexOf(needle);
    return at < 0 ? -1 : from + at;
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
    if (m_boundary.isEmpty() || chunk.isEmpty())
        return;
    if (m_state == State::Markers) {
        m_markers.feed(chunk, onFrame);
        return;
    }
    // Nothing left over (the usual case between parts): the chunk is read where it is, not copied.
    if (m_buffer.isEmpty())
        m_buffer = chunk;
    else
        m_buffer.append(chunk);
    while (step(onFrame)) {
    }
    if (m_state == State::Markers)
        return;
    // What is left is a few KB at most (a body moves into m_body as it comes): kept as a copy of its own,
    // so neither the chunk nor the bytes consumed before it stay alive.
    const qsizetype left = available();
    m_buffer = left > 0 ? QByteArray(m_buffer.constData() + m_pos, left) : QByteArray();
    m_searchFrom = std::max<qsizetype>(0, m_searchFrom - m_pos);
    m_pos = 0;
}

void MultipartMjpeg::dropPart()
{
    m_state = State::Boundary;
    m_searchFrom = m_pos;
    m_body = QByteArray();
}

// One state change when the buffer allows it; false when more bytes are needed.
bool MultipartMjpeg::step(const MjpegSplitter::FrameHandler &onFrame)
{
    switch (m_state) {
    case State::Boundary:
        return stepBoundary();
    case State::Headers:
        return stepHeaders(onFrame);
    case State::Body:
        return stepBody(onFrame);
    case State::Markers:
        return false;
    }
    return false;
}

bool MultipartMjpeg::stepBoundary()
{
    // Servers disagree on whether the boundary in the body carries the "--" the header leaves out:
    // the bare boundary is looked for, at the start of a line or of the body.
    const qsizetype at = m_buffer.indexOf(m_boundary, std::max(m_searchFrom, m_pos));
    if (at < 0) {
        // Keep only what could be the start of a boundary split across chunks.
        m_pos = std::max(m_pos, m_buffer.size() - (m_boundary.size() - 1));
        m_searchFrom = m_pos;
        return false;
    }
    const qsizetype lineFrom = at + m_boundary.size();
    const qsizetype lineEnd = findWithin(m_buffer, '\n', lineFrom, MaxLineBytes);
    if (lineEnd < 0) {
        if (m_buffer.size() - lineFrom >= MaxLineBytes) {
            // No boundary line runs this long: this one starts no part.
            ++m_malformedDrops;
            m_pos = lineFrom;
            m_searchFrom = lineFrom;
            return true;
        }
        m_pos = at;
        m_searchFrom = at;
        return false;
    }
    m_pos = lineEnd + 1;
    m_state = State::Headers;
    return true;
}

bool MultipartMjpeg::stepHeaders(const MjpegSplitter::FrameHandler &onFrame)
{
    if (available() < 2)
        return false;
    const char *head = m_buffer.constData() + m_pos;
    qsizetype end = -1;
    qsizetype skip = 0;
    // A part that starts with its picture at once, without headers, gives no length either.
    const bool pictureFirst = uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8;
    if (!pictureFirst) {
        if (head[0] == '\n' || (head[0] == '\r' && head[1] == '\n')) {
            end = m_pos; // no headers at all
            skip = head[0] == '\n' ? 1 : 2;
        } else {
            end = findWithin(m_buffer, QByteArrayView("\r\n\r\n"), m_pos, MaxHeaderBytes);
            skip = 4;
            const qsizetype bare = findWithin(m_buffer, QByteArrayView("\n\n"), m_pos, MaxHeaderBytes);
            if (bare >= 0 && (end < 0 || bare < end)) {
                end = bare;
                skip = 2;
            }
        }
        if (end < 0) {
            if (available() >= MaxHeaderBytes) { // headers never run this long: not a part
                ++m_malformedDrops;
                dropPart();
                return true;
            }
            return false;
        }
    }
    m_length = -1;
    if (end > m_pos) {
        const QList<QByteArray> lines = m_buffer.sliced(m_pos, end - m_pos).split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
                continue;
            bool ok = false;
            const qlonglong length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            if (ok && length >= 0)
                m_length = qsizetype(length);
        }
    }
    if (end >= 0)
        m_pos = end + skip;
    if (m_length < 0) {
        // From here on the whole body is cut at the end markers; boundaries and headers are text
        // between pictures and fall away.
        m_state = State::Markers;
        const QByteArray rest = m_buffer.sliced(m_pos);
        m_buffer = QByteArray();
        m_pos = 0;
        m_searchFrom = 0;
        m_markers.feed(rest, onFrame);
        return false;
    }
    if (m_length > m_maxFrameBytes) {
        // Skipped up to the next boundary, never gathered.
        ++m_oversizeDrops;
        dropPart();
        return true;
    }
    m_state = State::Body;
    m_body = QByteArray();
    m_body.reserve(m_length);
    return true;
}

bool MultipartMjpeg::stepBody(const MjpegSplitter::FrameHandler &onFrame)
{
    const qsizetype take = std::min(m_length - m_body.size(), available());
    m_body.append(m_buffer.constData() + m_pos, take);
    m_pos += take;
    if (m_body.size() < m_length)
        return false;
    QByteArray body = std::exchange(m_body, QByteArray());
    if (isJpeg(body))
        onFrame(std::move(body));
    m_state = State::Boundary;
    m_searchFrom = m_pos;
    return true;
}

} // namespace camloom
