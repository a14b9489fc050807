/*
 * Runs an ffmpeg child that captures a microphone as raw samples, and cuts its output into pieces
 * stamped with wall-clock time. onOutput() does the stamping, stores each piece in m_kept and
 * emits heard(). A listener that starts late first takes the stored sound from since() and then
 * follows heard(); doing both without returning to the event loop leaves no gap and no repeat.
 */
#include "livesound.h"

#include "ffmpeg/ffmpegchild.h"
#include "log/loggingservice.h"

#include <QDateTime>

#include <chrono>
#include <cmath>

namespace camloom {

namespace {

const QString Tag = QStringLiteral("LiveSound");

// Pieces that come this far from where the sound before them ends start afresh: a stall, not jitter.
constexpr double StallMs = 150;

} // namespace

LiveSound::LiveSound(const AudioEndpoint &microphone, LoggingService *log, QObject *parent)
    : QObject(parent), m_microphone(microphone), m_log(log)
{
    // Owned by the parent, so its shutdown ends this child with the others.
    m_child = new FFmpegChild(FFmpegChild::Kind::Capture, log, Tag, QStringLiteral("[microphone stderr] "),
                              parent ? parent : this);
    connect(&m_child->process(), &QProcess::readyReadStandardOutput, this, &LiveSound::onOutput);
    const QStringList arguments =
        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error")} +
        microphone.captureArguments(std::chrono::milliseconds(20)) +
        QStringList{QStringLiteral("-ac"),   QString::number(AudioEndpoint::Channels),
                    QStringLiteral("-ar"),   QString::number(AudioEndpoint::SampleRate),
                    QStringLiteral("-f"),    QStringLiteral("s16le"),
                    QStringLiteral("pipe:1")};
    m_child->start(arguments);
    m_log->info(Tag, QStringLiteral("Microphone open for recordings: ") + microphone.device);
}

// The child may belong to the parent and outlive this object, so its output is disconnected first.
// A running child is asked to stop and deletes itself on exit; a stopped one is deleted directly,
// as no exit is left to wait for.
LiveSound::~LiveSound()
{
    if (!m_child)
        return;
    disconnect(&m_child->process(), nullptr, this, nullptr);
    FFmpegChild *child = m_child;
    if (!child->isRunning()) {
        child->deleteLater();
        return;
    }
    connect(child, &FFmpegChild::exited, child, &QObject::deleteLater);
    child->terminate();
}

bool LiveSound::isRunning() const
{
    return m_child && m_child->isRunning();
}

double LiveSound::durationMs(qsizetype bytes)
{
    // Integer division ignores an incomplete frame. At 4 bytes a frame and 48 kHz, 3840 bytes are
    // 960 frames, or 20 ms.
    return double(bytes / BytesPerFrame) * 1000.0 / AudioEndpoint::SampleRate;
}

void LiveSound::onOutput()
{
    if (!m_child)
        return;
    QByteArray bytes = m_partial + m_child->process().readAllStandardOutput();
    // A read can end in the middle of a frame: of 4098 bytes, 4096 go on and 2 wait in m_partial.
    // Without this, all later samples would be shifted.
    const qsizetype whole = bytes.size() - bytes.size() % BytesPerFrame;
    m_partial = bytes.mid(whole);
    bytes.truncate(whole);
    if (bytes.isEmpty())
        return;
    // It has just been read, so it ended about now.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const double length = durationMs(bytes.size());
    double start = now - length;
    // With m_nextMs at 1000, a piece reckoned to start at 1040 is stamped 1000, while one at 1200
    // keeps its own time and leaves a gap.
    if (m_nextMs >= 0 && std::abs(start - m_nextMs) < StallMs)
        start = m_nextMs;
    m_nextMs = start + length;
    const Piece piece{start, bytes};
    m_kept.append(piece);
    // The newest piece ends less than StallMs before now, so it always stays, and hasHeard()
    // remains true after the first sound.
    while (!m_kept.isEmpty() && m_kept.first().startMs + durationMs(m_kept.first().pcm.size()) < now - KeptMs)
        m_kept.removeFirst();
    Q_EMIT heard(piece);
}

QList<LiveSound::Piece> LiveSound::since(double fromMs) const
{
    QList<Piece> pieces;
    for (const Piece &piece : m_kept) {
        const double end = piece.startMs + durationMs(piece.pcm.size());
        if (end <= fromMs)
            continue;
        if (piece.startMs >= fromMs) {
            pieces.append(piece);
            continue;
        }
        // Cut on a whole frame, rounded down: 5 ms into a piece skips 240 frames, 960 bytes, and
        // the stamp moves by exactly what was skipped.
        const qsizetype skip =
            qsizetype((fromMs - piece.startMs) * AudioEndpoint::SampleRate / 1000.0) * BytesPerFrame;
        pieces.append({piece.startMs + durationMs(skip), piece.pcm.mid(skip)});
    }
    return pieces;
}

} // namespace camloom
