/*
 * Sends a camera's JPEG frames to an encoder process as one Matroska stream, the pre-roll first
 * and the live frames after it. Until the writer runs, frames gather in m_pending; writerRunning
 * empties that list, and from then on onFrame writes directly. Both ways end in write, which puts
 * the header before the first frame and keeps the times rising.
 */
#include "motionrecorder.h"

#include "camera/capture/framestream.h"
#include "camera/media/liverecording.h"
#include "camera/media/matroskawriter.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"
#include "jpegmotionfeed.h"

#include <utility>

namespace camloom {

MotionRecorder::MotionRecorder(const QString &cameraId, FrameStream *stream, const PreRollBuffer &preRoll,
                               const QString &outputPath, LoggingService *log, const QString &logTag,
                               QObject *childOwner, QObject *parent)
    : MotionRecording(cameraId, stream, outputPath, log, logTag, childOwner, parent)
{
    // The pre-roll counts towards the bound that onFrame checks, so a large one leaves less room
    // for live frames while the encoder starts.
    for (const PreRollBuffer::Frame &frame : preRoll.frames()) {
        m_pending.append(frame);
        m_pendingBytes += frame.jpeg.size();
    }
}

QStringList MotionRecorder::writerArguments() const
{
    return FFmpegProgram::quietStart() + LiveRecording::encoderArguments(path());
}

QString MotionRecorder::written() const
{
    return QStringLiteral("%1 frames").arg(m_written);
}

void MotionRecorder::begin(FrameStream *stream, FFmpegChild *writer)
{
    m_stream = stream;
    m_encoder = writer;
    connect(stream, &FrameStream::frameReady, this, &MotionRecorder::onFrame);
}

void MotionRecorder::writerRunning()
{
    const QList<PreRollBuffer::Frame> pending = std::exchange(m_pending, {});
    m_pendingBytes = 0;
    for (const PreRollBuffer::Frame &frame : pending)
        write(frame.jpeg, frame.ms);
}

void MotionRecorder::onFrame(const QByteArray &jpeg)
{
    if (!m_stream)
        return;
    // The end of the recording is a wall-clock time, so the frame's time must be one too. The
    // first frame past the end also finishes the file, through isPastEnd.
    const qint64 ms = JpegMotionFeed::wallMs(m_stream->frameTime());
    if (isPastEnd(ms))
        return;
    if (!isWriterRunning()) {
        // The encoder is still starting: kept, within the same bound as the encoder's own queue.
        if (m_pendingBytes + jpeg.size() <= LiveRecording::MaxQueuedBytes) {
            m_pending.append({jpeg, ms});
            m_pendingBytes += jpeg.size();
        }
        return;
    }
    write(jpeg, ms);
}

void MotionRecorder::write(const QByteArray &jpeg, qint64 wallMs)
{
    if (!m_encoder || m_encoder->process().state() != QProcess::Running)
        return;
    QProcess &process = m_encoder->process();
    if (process.bytesToWrite() > LiveRecording::MaxQueuedBytes)
        return; // the encoder fell behind: this frame is lost rather than the memory
    // The header needs the picture size, so frames are skipped until one gives it. That frame
    // becomes time 0.
    if (!m_headerWritten) {
        const std::optional<QSize> size = MatroskaWriter::jpegSize(jpeg);
        if (!size)
            return;
        process.write(MatroskaWriter::header(*size));
        m_headerWritten = true;
        m_firstMs = wallMs;
    }
    // Times from the first frame, strictly increasing.
    qint64 ms = wallMs - m_firstMs;
    // Frames at 1000, 1040 and 1040 get the times 0, 40 and 41. Starting m_lastMs at -1 lets the
    // first frame keep 0.
    if (ms <= m_lastMs)
        ms = m_lastMs + 1;
    m_lastMs = ms;
    process.write(MatroskaWriter::frame(jpeg, ms));
    ++m_written;
}

} // namespace camloom
