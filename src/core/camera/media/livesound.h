#pragma once

#include "ffmpeg/audioendpoint.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

namespace camloom {

class FFmpegChild;
class LoggingService;

// A microphone kept open while a recording with sound may start, as a camera has its live capture.
// Opening a microphone takes a moment (more on a busy machine), so a recording that opened it only when
// it began had silence first; from here its sound is there from the first picture. The last few seconds
// are kept, each piece stamped with the wall-clock time of its first sample.
//
// Sound is 48 kHz, two channels, 16-bit little-endian. Pieces follow one another without gaps while the
// microphone delivers steadily; after a pause (the sound server stalled, the machine was busy) the next
// piece is stamped with its own arrival again.
class LiveSound : public QObject
{
    Q_OBJECT

public:
    static constexpr int BytesPerFrame = AudioEndpoint::Channels * 2;
    static constexpr qint64 KeptMs = 3000;

    struct Piece
    {
        double startMs = 0; // wall clock, ms since the epoch
        QByteArray pcm;
    };

    // parent: the owner of the ffmpeg children, which ends them at shutdown.
    LiveSound(const AudioEndpoint &microphone, LoggingService *log, QObject *parent = nullptr);
    ~LiveSound() override;

    const AudioEndpoint &microphone() const { return m_microphone; }
    bool isRunning() const;
    // Sound has come since it was opened.
    bool hasHeard() const { return !m_kept.isEmpty(); }
    // What was heard from `fromMs` on (the piece it falls in cut there).
    QList<Piece> since(double fromMs) const;
    static double durationMs(qsizetype bytes);

Q_SIGNALS:
    // A new piece of sound.
    void heard(const LiveSound::Piece &piece);

private:
    void onOutput();

    AudioEndpoint m_microphone;
    LoggingService *m_log;
    QPointer<FFmpegChild> m_child;
    QByteArray m_partial; // bytes of a frame that has not fully arrived
    QList<Piece> m_kept;
    double m_nextMs = -1; // where the next piece begins if the sound runs on
};

} // namespace camloom
