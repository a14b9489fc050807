#pragma once

#include <QByteArray>

#include <deque>

namespace camloom {

// The last seconds of a camera's JPEG frames, so a motion recording can begin before the motion did.
// Bounded twice: by time (frames older than the newest by more than the span go) and by bytes (the oldest
// go first), so a camera sending huge frames cannot take the memory.
class PreRollBuffer
{
public:
    struct Frame
    {
        QByteArray jpeg;
        qint64 ms = 0; // wall clock
    };

    static constexpr qint64 DefaultSpanMs = 5000;
    static constexpr qsizetype DefaultMaxBytes = 48 * 1024 * 1024;

    explicit PreRollBuffer(qint64 spanMs = DefaultSpanMs, qsizetype maxBytes = DefaultMaxBytes)
        : m_spanMs(spanMs), m_maxBytes(maxBytes)
    {
    }

    void add(const QByteArray &jpeg, qint64 ms);
    void clear();

    // Oldest first.
    const std::deque<Frame> &frames() const { return m_frames; }
    qsizetype bytes() const { return m_bytes; }
    qint64 spanMs() const { return m_spanMs; }
    qsizetype maxBytes() const { return m_maxBytes; }

private:
    qint64 m_spanMs;
    qsizetype m_maxBytes;
    std::deque<Frame> m_frames;
    qsizetype m_bytes = 0;
};

} // namespace camloom
