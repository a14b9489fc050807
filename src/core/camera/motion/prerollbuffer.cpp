#include "prerollbuffer.h"

namespace camloom {

void PreRollBuffer::add(const QByteArray &jpeg, qint64 ms)
{
    if (jpeg.size() > m_maxBytes)
        return;
    // A clock that went back (the wall clock was set) starts the buffer over rather than mix two times.
    if (!m_frames.empty() && ms < m_frames.back().ms)
        clear();
    m_frames.push_back({jpeg, ms});
    m_bytes += jpeg.size();
    while (!m_frames.empty() && (m_bytes > m_maxBytes || ms - m_frames.front().ms > m_spanMs)) {
        m_bytes -= m_frames.front().jpeg.size();
        m_frames.pop_front();
    }
}

void PreRollBuffer::clear()
{
    m_frames.clear();
    m_bytes = 0;
}

} // namespace camloom
