#pragma once

#include <QByteArray>
#include <QList>

#include <deque>

namespace camloom {

// The last seconds of a camera's own packets (MPEG-TS runs as its live capture cuts them), so a motion
// recording of a camera that sends H.264 or H.265 can begin before the motion did, on one of the camera's
// key frames and with its own video. Runs are kept in whole groups from a key frame on: the oldest group
// goes only once the next key frame still lies at or before the span, so the key frame at or before any
// moment of the span is always there. Bounded in bytes too, whole groups oldest first; a single group
// larger than the bound is dropped and nothing is kept up to the next key frame.
class PacketPreRoll
{
public:
    struct Run
    {
        QByteArray packets;
        bool keyFrame = false;
        qint64 ms = 0; // wall clock of its arrival
    };

    static constexpr qint64 DefaultSpanMs = 5000;
    static constexpr qsizetype DefaultMaxBytes = 48 * 1024 * 1024;

    explicit PacketPreRoll(qint64 spanMs = DefaultSpanMs, qsizetype maxBytes = DefaultMaxBytes)
        : m_spanMs(spanMs), m_maxBytes(maxBytes)
    {
    }

    void add(const QByteArray &packets, bool keyFrame, qint64 ms);
    void clear();

    // From the key frame at or before fromMs (the oldest kept when none is that old) to the newest run.
    QList<Run> runsFrom(qint64 fromMs) const;

    // Oldest first; the first is a key frame.
    const std::deque<Run> &runs() const { return m_runs; }
    qsizetype bytes() const { return m_bytes; }
    qint64 spanMs() const { return m_spanMs; }
    qsizetype maxBytes() const { return m_maxBytes; }

private:
    void dropOldestGroup();

    qint64 m_spanMs;
    qsizetype m_maxBytes;
    std::deque<Run> m_runs;
    qsizetype m_bytes = 0;
};

} // namespace camloom
