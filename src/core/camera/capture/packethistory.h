#pragma once

#include <QByteArray>
#include <QList>

namespace camloom {

// A camera's own packets from its last key frame on, in the runs they came in: what a recording or a
// decoder that starts now begins with, so that its first picture is a key frame and comes at once. A
// camera whose key frames lie further apart than MaxBytes keeps nothing until its next key frame.
class PacketHistory
{
public:
    static constexpr qsizetype MaxBytes = 16 * 1024 * 1024;

    explicit PacketHistory(qsizetype maxBytes = MaxBytes) : m_maxBytes(maxBytes) {}

    // keyFrame: the run starts with a key frame (and the tables a reader needs before it).
    void add(const QByteArray &run, bool keyFrame)
    {
        if (keyFrame) {
            m_runs.clear();
            m_bytes = 0;
            m_open = true;
        }
        if (!m_open)
            return;
        if (m_bytes + run.size() > m_maxBytes) {
            clear();
            return;
        }
        m_runs.append(run);
        m_bytes += run.size();
    }
    void clear()
    {
        m_runs.clear();
        m_bytes = 0;
        m_open = false;
    }
    const QList<QByteArray> &runs() const { return m_runs; }
    qsizetype bytes() const { return m_bytes; }

private:
    qsizetype m_maxBytes;
    QList<QByteArray> m_runs;
    qsizetype m_bytes = 0;
    bool m_open = false;
};

} // namespace camloom
