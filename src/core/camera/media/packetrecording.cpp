/*
 * Passes MPEG-TS runs from a live stream to an ffmpeg process's standard input. Both constructors
 * first write the kept runs, then listen() connects the stream, and from then on write() decides
 * for each run whether it is queued, dropped or skipped. m_waitForKey begins true and is cleared
 * only by a run flagged as a key frame. finish() is final: once m_finished is set, write() ignores
 * further runs.
 */
#include "packetrecording.h"

#include "camera/capture/framestream.h"
#include "ffmpeg/ffmpegchild.h"
#include "log/loggingservice.h"

namespace camloom {

PacketRecording::PacketRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *writer,
                                 LoggingService *log, const QString &logTag, QObject *parent)
    : PacketRecording(deviceId, stream, writer, log, logTag, {}, parent)
{
    if (!stream)
        return;
    // Taken and listened to in one turn: packetsReady() is heard inside publishPackets(), so nothing falls
    // between the two.
    const QList<QByteArray> since = stream->packetsSinceKeyFrame();
    // Only the first kept run is flagged as a key frame, which ends the wait and lets the rest
    // through. With nothing kept, the wait goes on until a live key frame.
    for (qsizetype i = 0; i < since.size(); ++i)
        write(since.at(i), i == 0);
    listen(stream);
}

PacketRecording::PacketRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *writer,
                                 LoggingService *log, const QString &logTag,
                                 const QList<std::pair<QByteArray, bool>> &lead, QObject *parent)
    : QObject(parent), m_deviceId(deviceId), m_stream(stream), m_writer(writer), m_log(log), m_tag(logTag)
{
    writer->setFinishByClosingInput(true);
    // The other constructor delegates here with an empty lead and calls listen() itself;
    // connecting here too would write every run twice.
    if (!stream || lead.isEmpty())
        return;
    for (const auto &[run, keyFrame] : lead)
        write(run, keyFrame);
    listen(stream);
}

QStringList PacketRecording::copyArguments(bool hevc)
{
    QStringList arguments{QStringLiteral("-f"),     QStringLiteral("mpegts"), QStringLiteral("-i"),
                          QStringLiteral("pipe:0"), QStringLiteral("-map"),   QStringLiteral("0:v:0"),
                          QStringLiteral("-an"),    QStringLiteral("-c:v"),   QStringLiteral("copy")};
    if (hevc)
        arguments << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
    return arguments;
}

void PacketRecording::listen(FrameStream *stream)
{
    connect(stream, &FrameStream::packetsReady, this, &PacketRecording::write);
    connect(stream, &FrameStream::closed, this, [this] {
        if (m_finished)
            return;
        // Set before finish(), so code that reacts to the writer ending can already tell this from
        // a requested stop.
        m_streamEnded = true;
        finish();
    });
}

void PacketRecording::write(const QByteArray &run, bool keyFrame)
{
    if (m_finished || !m_writer)
        return;
    QProcess &process = m_writer->process();
    // Checked before queueing, so the queue may pass the limit by one run. After a gap, later
    // pictures may refer to lost ones, hence the wait for a key frame.
    if (process.bytesToWrite() > MaxQueuedBytes) {
        m_waitForKey = true;
        ++m_dropped;
        // The first drop is reported at once, later ones at most every five seconds.
        if (!m_dropReport.isValid() || m_dropReport.elapsed() > 5000) {
            m_dropReport.start();
            m_log->warn(m_tag, QStringLiteral("Recording of %1 is dropping packets: the writer falls behind")
                                   .arg(m_deviceId));
        }
        return;
    }
    if (m_waitForKey && !keyFrame)
        return;
    m_waitForKey = false;
    if (keyFrame)
        ++m_keyFrames;
    // Queued by QProcess until the process runs.
    process.write(run);
}

void PacketRecording::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    if (m_writer)
        m_writer->finish();
}

} // namespace camloom
