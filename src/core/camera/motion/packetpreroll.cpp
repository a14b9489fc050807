#include "packetpreroll.h"

namespace camloom {

void PacketPreRoll::add(const QByteArray &packets, bool keyFrame, qint64 ms)
{
    // A clock that went back (the wall clock was set) starts over rather than mix two times.
    if (!m_runs.empty() && ms < m_runs.back().ms)
        clear();
    // Nothing is any use before a key frame: a file cannot start there.
    if (m_runs.empty() && !keyFrame)
        return;
    m_runs.push_back({packets, keyFrame, ms});
    m_bytes += packets.size();
    while (m_bytes > m_maxBytes && !m_runs.empty())
        dropOldestGroup(); // takes the only group too, when it alone is too large
    // The oldest group goes while the next key frame still covers the whole span.
    const qint64 cut = ms - m_spanMs;
    while (!m_runs.empty()) {
        auto next = m_runs.cbegin() + 1;
        while (next != m_runs.cend() && !next->keyFrame)
            ++next;
        if (next == m_runs.cend() || next->ms > cut)
            break;
        dropOldestGroup();
    }
}

void PacketPreRoll::dropOldestGroup()
{
    do {
        m_bytes -= m_runs.front().packets.size();
        m_runs.pop_front();
    } while (!m_runs.empty() && !m_runs.front().keyFrame);
}

void PacketPreRoll::clear()
{
    m_runs.clear();
    m_bytes = 0;
}

QList<PacketPreRoll::Run> PacketPreRoll::runsFrom(qint64 fromMs) const
{
    auto start = m_runs.cbegin();
    for (auto it = m_runs.cbegin(); it != m_runs.cend() && it->ms <= fromMs; ++it) {
        if (it->keyFrame)
            start = it;
    }
    return QList<Run>(start, m_runs.cend());
}

} // namespace camloom
