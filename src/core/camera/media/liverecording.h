#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "ffmpeg/audioendpoint.h"

#include <optional>

namespace camloom {

class FFmpegChild;
class FrameStream;
class LiveSound;
class LoggingService;

// Feeds a camera's live frames to an ffmpeg encoder. The frames go to the encoder's standard input in a
// Matroska stream that carries the time each frame arrived, so the file keeps the camera's real timing even
// when it delivers fewer frames than asked for. The camera is opened once, by its live capture; nothing
// else competes for it.
//
// With sound, the encoder opens the microphone itself as a second input. Both inputs are then stamped on
// the wall clock (the sound systems stamp what they capture with it), ffmpeg keeps those stamps, and both
// tracks start at the moment the recording started: the first picture is shown from then, and the sound is
// padded or trimmed to begin there too. Sound follows its stamps rather than its sample count, so a sound
// card's clock that runs a little fast or slow does not drift away from the pictures.
//
// Writing never blocks: QProcess queues what the pipe does not take at once. When the encoder falls behind
// and the queue passes MaxQueuedBytes, new frames are dropped (and counted) until it catches up.
class LiveRecording : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxQueuedBytes = 24 * 1024 * 1024;

    // encoder must not have been started yet; it is told to finish by the end of its input. startMs: the
    // wall-clock time (ms since the epoch) the recording starts at, as given to encoderArguments().
    // sound: the microphone already open, whose sound from startMs on goes into the stream beside the
    // pictures (encoderArguments() with withSound); null for none.
    LiveRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *encoder, LoggingService *log,
                  const QString &logTag, qint64 startMs, QObject *parent = nullptr,
                  LiveSound *sound = nullptr);
    ~LiveRecording() override;

    // The encoder's command line between "-loglevel error" and the end: H.264 MP4 at outputPath, with an
    // AAC track from the microphone when one is given. startMs: see the constructor. videoFilter: an ffmpeg
    // filter for the pictures (turning them), or "".
    // withSound: the sound comes in the stream itself, from a microphone that is already open.
    static QStringList encoderArguments(const QString &outputPath,
                                        const std::optional<AudioEndpoint> &microphone = std::nullopt,
                                        qint64 startMs = 0, const QString &videoFilter = {},
                                        bool withSound = false);
    // How long ffmpeg asks the sound system for at a time while recording.
    static constexpr std::chrono::milliseconds SoundFragment{20};

    // No more frames; the encoder's input is closed once what is queued has been written, and once the
    // sound up to this moment has come (the microphone delivers it a little later than the camera its
    // pictures, more so on a busy machine), or SoundWait has passed; an encoder that opened the microphone
    // itself is given SoundWait to read its sound.
    void finish();
    static constexpr std::chrono::milliseconds SoundWait{500};

    qint64 framesWritten() const { return m_written; }
    qint64 framesDropped() const { return m_dropped; }
    bool isFinished() const { return m_finished; }
    // The capture ended for good (its stream closed) while the recording ran; the recording finished then.
    bool streamEnded() const { return m_streamEnded; }
    // A camera that sent nothing for this long before the recording finished had stopped sending.
    static constexpr qint64 StallLimitMs = 2000;
    // When the camera's last picture arrived, counted from the start of the recording, if the camera had
    // stopped sending by the time the recording finished; nothing while it still sent.
    std::optional<qint64> stoppedSendingAfterMs() const;

private:
    void onFrame(const QByteArray &jpeg);
    void writeSound(const QByteArray &pcm, double startMs);
    void closeInput();

    QString m_deviceId;
    QPointer<FrameStream> m_stream;
    QPointer<FFmpegChild> m_encoder;
    QPointer<LiveSound> m_sound;
    LoggingService *m_log;
    QString m_tag;
    bool m_started = false; // the stream header has been written
    bool m_finished = false;
    bool m_inputClosed = false;
    double m_soundUntilMs = 0;  // wall clock: the end of the sound written
    double m_soundWantedMs = 0; // wall clock: the end of the pictures, which the sound must reach
    QTimer m_soundWait;
    bool m_streamEnded = false;
    qint64 m_startMs = 0;
    // The wall clock and the steady clock that stamps the frames, read together once.
    qint64 m_wallAtStartMs = 0;
    qint64 m_steadyAtStartNs = 0;
    qint64 m_lastMs = -1;
    qint64 m_previousMs = -1;    // the picture before the last
    qint64 m_lastArrivalMs = -1; // wall clock
    qint64 m_finishedAtMs = -1;  // wall clock
    qint64 m_written = 0;
    qint64 m_dropped = 0;
    QElapsedTimer m_dropReport;
};

} // namespace camloom
