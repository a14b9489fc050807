#include "liverecording.h"

#include "camera/capture/framestream.h"
#include "ffmpeg/ffmpegchild.h"
#include "livesound.h"
#include "log/loggingservice.h"
#include "matroskawriter.h"

#include <QDateTime>

#include <chrono>
#include <cmath>

namespace camloom {

LiveRecording::LiveRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *encoder,
                             LoggingService *log, const QString &logTag, qint64 startMs, QObject *parent,
                             LiveSound *sound)
    : QObject(parent), m_deviceId(deviceId), m_stream(stream), m_encoder(encoder), m_sound(sound), m_log(log),
      m_tag(logTag), m_startMs(startMs)
{
    m_wallAtStartMs = QDateTime::currentMSecsSinceEpoch();
    m_steadyAtStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    encoder->setFinishByClosingInput(true);
    if (stream) {
        connect(stream, &FrameStream::frameReady, this, &LiveRecording::onFrame);
        connect(stream, &FrameStream::closed, this, [this] {
            if (m_finished)
                return;
            m_streamEnded = true;
            finish();
        });
    }
}

LiveRecording::~LiveRecording()
{
    if (m_finished)
        closeInput(); // still waiting for sound: what came is all there is
}

QStringList LiveRecording::encoderArguments(const QString &outputPath,
                                            const std::optional<AudioEndpoint> &microphone, qint64 startMs,
                                            const QString &videoFilter, bool withSound)
{
    const QStringList pictures{QStringLiteral("-f"), QStringLiteral("matroska"), QStringLiteral("-i"),
                               QStringLiteral("pipe:0")};
    QStringList video;
    if (!videoFilter.isEmpty())
        video << QStringLiteral("-vf") << videoFilter;
    // passthrough: every frame keeps the time it arrived; a fixed output rate would invent or drop frames.
    video << QStringList{QStringLiteral("-c:v"),      QStringLiteral("libx264"),    QStringLiteral("-preset"),
                         QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),   QStringLiteral("yuv420p"),
                         QStringLiteral("-fps_mode"), QStringLiteral("passthrough")};
    if (withSound) {
        // One stream, pictures and sound stamped on one clock; the file starts where both do. Gaps (a
        // stalled microphone) are filled with silence, and silence follows a microphone that went away.
        return pictures +
               QStringList{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                           QStringLiteral("0:a")} +
               video +
               QStringList{QStringLiteral("-af"),
                           QStringLiteral("aresample=%1:flags=res:async=48:min_comp=0.02:min_hard_comp=0.1:"
                                          "first_pts=0,apad")
                               .arg(AudioEndpoint::SampleRate),
                           QStringLiteral("-c:a"),
                           QStringLiteral("aac"),
                           QStringLiteral("-b:a"),
                           QStringLiteral("128k"),
                           QStringLiteral("-shortest"),
                           QStringLiteral("-y"),
                           outputPath};
    }
    if (!microphone)
        return pictures + video + QStringList{QStringLiteral("-y"), outputPath};

    // The microphone is opened once the first picture is in: ffmpeg opens its inputs one after another,
    // and sound that waited meanwhile would be read in a burst and stamped with the time of reading.
    // Reading the first picture is kept short for the same reason.
    const qint64 firstSample = startMs * AudioEndpoint::SampleRate / 1000;
    return QStringList{QStringLiteral("-probesize"), QStringLiteral("32"), QStringLiteral("-analyzeduration"),
                       QStringLiteral("0")} +
           pictures + QStringList{QStringLiteral("-thread_queue_size"), QStringLiteral("1024"),
                                  QStringLiteral("-probesize"),         QStringLiteral("32"),
                                  QStringLiteral("-analyzeduration"),   QStringLiteral("0")} +
           microphone->captureArguments(SoundFragment, true) +
           QStringList{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                       QStringLiteral("1:a")} +
           video +
           QStringList{
               // async: follow the stamps, stretching by at most 0.1 % past 20 ms off, cutting or padding
               // past 100 ms. Read times wobble with the machine's load; a faster stretch would follow the
               // wobble and shift the pitch audibly, while a sound card's own drift is far below 0.1 %.
               // first_pts: begin at the start, with silence until the microphone's first sound;
               // flags=res: the resampler exists from the start. At 48 kHz in and out libswresample has
               // none until the first stretch, and creating it then starts the stream over, so the
               // silence before the first sound was put in a second time and the sound after it went
               // out stamped back in time (a gap, then seconds of sound squeezed into one moment).
               // apad: silence after a microphone that went away, so the pictures go on to the end.
               QStringLiteral("-af"),
               QStringLiteral(
                   "aresample=%1:flags=res:async=48:min_comp=0.02:min_hard_comp=0.1:first_pts=%2,apad")
                   .arg(AudioEndpoint::SampleRate)
                   .arg(firstSample),
               QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"),
               // Both inputs keep their wall-clock stamps; the file then starts at the earliest of them.
               QStringLiteral("-copyts"), QStringLiteral("-avoid_negative_ts"), QStringLiteral("make_zero"),
               // The end of the pictures ends the file; the microphone would go on for ever.
               QStringLiteral("-shortest"), QStringLiteral("-y"), outputPath};
}

void LiveRecording::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_finishedAtMs = QDateTime::currentMSecsSinceEpoch();
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    if (m_dropped > 0)
        m_log->warn(m_tag,
                    QStringLiteral("Recording of %1 dropped %2 of %3 frame(s): the encoder fell behind")
                        .arg(m_deviceId)
                        .arg(m_dropped)
                        .arg(m_dropped + m_written));
    // Without the sound of its last moments the file would end in silence (padded to the last picture). The
    // last picture is shown for about as long as the one before it.
    const qint64 lastShown = m_previousMs < 0 ? 0 : std::clamp<qint64>(m_lastMs - m_previousMs, 0, 200);
    m_soundWantedMs = double(std::max(m_finishedAtMs, m_lastMs + lastShown));
    const bool soundToCome = m_sound && m_sound->isRunning() && m_soundUntilMs < m_soundWantedMs;
    // An encoder that opened the microphone itself (a start time without a microphone of the app's) reads
    // its sound until its input ends, and says nothing of how far it got: it is given the time.
    const bool encoderHears = !m_sound && m_startMs > 0;
    if (m_started && (soundToCome || encoderHears)) {
        m_soundWait.setSingleShot(true);
        connect(&m_soundWait, &QTimer::timeout, this, &LiveRecording::closeInput);
        m_soundWait.start(SoundWait);
        return;
    }
    closeInput();
}

void LiveRecording::closeInput()
{
    if (m_inputClosed)
        return;
    m_inputClosed = true;
    m_soundWait.stop();
    if (m_sound)
        disconnect(m_sound, nullptr, this, nullptr);
    if (m_encoder)
        m_encoder->finish();
}

void LiveRecording::writeSound(const QByteArray &pcm, double startMs)
{
    if (m_inputClosed || !m_encoder || m_encoder->process().state() != QProcess::Running)
        return;
    // Sound is small beside the pictures: it is never what makes the queue overflow, and is kept whole.
    m_encoder->process().write(MatroskaWriter::sound(pcm, qint64(std::llround(startMs))));
    m_soundUntilMs = std::max(m_soundUntilMs, startMs + LiveSound::durationMs(pcm.size()));
    if (m_finished && m_soundUntilMs >= m_soundWantedMs)
        closeInput();
}

std::optional<qint64> LiveRecording::stoppedSendingAfterMs() const
{
    if (!m_finished)
        return std::nullopt;
    const qint64 last = m_lastArrivalMs < 0 ? m_wallAtStartMs : m_lastArrivalMs;
    if (!m_streamEnded && m_finishedAtMs - last < StallLimitMs)
        return std::nullopt;
    return std::max<qint64>(0, last - m_wallAtStartMs);
}

void LiveRecording::onFrame(const QByteArray &jpeg)
{
    if (m_finished || !m_encoder || m_encoder->process().state() != QProcess::Running)
        return;
    // Dropped or written, a frame that came shows the camera still sends.
    if (m_stream)
        m_lastArrivalMs = m_wallAtStartMs + (m_stream->frameTime() - m_steadyAtStartNs) / 1000000;
    QProcess &process = m_encoder->process();
    if (process.bytesToWrite() > MaxQueuedBytes) {
        ++m_dropped;
        // At most one line every few seconds while it lasts.
        if (!m_dropReport.isValid() || m_dropReport.elapsed() > 5000) {
            m_dropReport.start();
            m_log->warn(m_tag, QStringLiteral("Recording of %1 is dropping frames: the encoder falls behind")
                                   .arg(m_deviceId));
        }
        return;
    }
    const qint64 arrived = m_stream ? m_stream->frameTime() : 0;
    if (!m_started) {
        // The encoder learns the picture size from the stream header, which needs the first frame.
        const std::optional<QSize> size = MatroskaWriter::jpegSize(jpeg);
        if (!size)
            return; // not a picture it could decode either; wait for the next one
        process.write(m_sound
                          ? MatroskaWriter::header(*size, AudioEndpoint::SampleRate, AudioEndpoint::Channels)
                          : MatroskaWriter::header(*size));
        m_started = true;
        if (m_sound) {
            // What the microphone heard since the recording started, then what it hears from now on.
            const qint64 from = m_startMs > 0 ? m_startMs : m_wallAtStartMs;
            for (const LiveSound::Piece &piece : m_sound->since(double(from)))
                writeSound(piece.pcm, piece.startMs);
            connect(m_sound, &LiveSound::heard, this,
                    [this](const LiveSound::Piece &piece) { writeSound(piece.pcm, piece.startMs); });
        }
    }
    // On the wall clock, and the first picture from the start of the recording on: it is the camera's
    // picture of that moment until the next one arrives.
    qint64 ms = m_wallAtStartMs + (arrived - m_steadyAtStartNs) / 1000000;
    if (m_lastMs < 0)
        ms = std::min(ms, m_startMs > 0 ? m_startMs : ms);
    // Strictly increasing times: two frames in one millisecond would otherwise collide in the file.
    if (ms <= m_lastMs)
        ms = m_lastMs + 1;
    m_previousMs = m_lastMs;
    m_lastMs = ms;
    process.write(MatroskaWriter::frame(jpeg, ms));
    ++m_written;
}

} // namespace camloom
