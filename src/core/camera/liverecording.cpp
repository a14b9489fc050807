#include "liverecording.h"

#include "ffmpegchild.h"
#include "framestream.h"
#include "log/loggingservice.h"
#include "matroskawriter.h"

namespace camloom {

LiveRecording::LiveRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *encoder,
                             LoggingService *log, const QString &logTag, QObject *parent)
    : QObject(parent), m_deviceId(deviceId), m_stream(stream), m_encoder(encoder), m_log(log), m_tag(logTag)
{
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

LiveRecording::~LiveRecording() = default;

QStringList LiveRecording::encoderArguments(const QString &outputPath)
{
    // passthrough: every frame keeps the time it arrived; a fixed output rate would invent or drop frames.
    return {QStringLiteral("-f"),        QStringLiteral("matroska"),
            QStringLiteral("-i"),        QStringLiteral("pipe:0"),
            QStringLiteral("-c:v"),      QStringLiteral("libx264"),
            QStringLiteral("-preset"),   QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
            QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
            QStringLiteral("-y"),        outputPath};
}

void LiveRecording::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    if (m_dropped > 0)
        m_log->warn(m_tag,
                    QStringLiteral("Recording of %1 dropped %2 of %3 frame(s): the encoder fell behind")
                        .arg(m_deviceId)
                        .arg(m_dropped)
                        .arg(m_dropped + m_written));
    if (m_encoder)
        m_encoder->finish();
}

void LiveRecording::onFrame(const QByteArray &jpeg)
{
    if (m_finished || !m_encoder || m_encoder->process().state() != QProcess::Running)
        return;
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
        process.write(MatroskaWriter::header(*size));
        m_started = true;
        m_firstFrameNs = arrived;
    }
    // Strictly increasing times: two frames in one millisecond would otherwise collide in the file.
    qint64 ms = (arrived - m_firstFrameNs) / 1000000;
    if (ms <= m_lastMs)
        ms = m_lastMs + 1;
    m_lastMs = ms;
    process.write(MatroskaWriter::frame(jpeg, ms));
    ++m_written;
}

} // namespace camloom
