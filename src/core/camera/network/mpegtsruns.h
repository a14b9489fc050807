#pragma once

#include <QByteArray>

#include <functional>

namespace camloom {

// Cuts an MPEG transport stream (one video stream, as ffmpeg writes it when it copies a camera's video)
// into runs of whole 188-byte packets, a new run at each key frame. A run that starts at a key frame begins
// with the newest program tables (PAT, PMT), so that a reader that starts there needs nothing before it.
// Key frames are the ones ffmpeg's muxer marks: a payload start with the random-access flag set.
// Bytes that do not read as packets are skipped up to the next sync byte.
class MpegTsRuns
{
public:
    static constexpr int PacketSize = 188;

    using RunHandler = std::function<void(QByteArray &&run, bool keyFrame)>;

    void feed(const QByteArray &bytes, const RunHandler &onRun);

    qsizetype skippedBytes() const { return m_skipped; }
    qsizetype keyFrames() const { return m_keyFrames; }

    // Whether this packet starts a key frame.
    static bool startsKeyFrame(const char *packet);
    static int pid(const char *packet);
    // The stream type of the first stream a run that starts at a key frame names in its program table
    // (0x1b H.264, 0x24 H.265), or -1 when it has none to read.
    static int streamType(const QByteArray &keyRun);

private:
    void readPat(const char *packet);

    QByteArray m_pending; // less than one packet
    QByteArray m_pat;
    QByteArray m_pmt;
    int m_pmtPid = -1;
    qsizetype m_skipped = 0;
    qsizetype m_keyFrames = 0;
};

} // namespace camloom
