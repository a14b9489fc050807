#include "motionrecorder.h"

#include "camera/capture/framestream.h"
#include "camera/media/liverecording.h"
#include "camera/media/matroskawriter.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"
#include "jpegmotionfeed.h"
#include "log/loggingservice.h"

#include <QDateTime>
#include <QFileInfo>

#include <utility>

namespace camloom {

namespace {

// How long past its end a recording waits for a frame that shows the time has come.
constexpr int EndWaitMs = 1500;

} // namespace

MotionRecorder::MotionRecorder(const QString &cameraId, FrameStream *stream, const PreRollBuffer &preRoll,
                               const QString &outputPath, LoggingService *log, const QString &logTag,
                               QObject *childOwner, QObject *parent)
    : QObject(parent), m_cameraId(cameraId), m_stream(stream), m_path(outputPath), m_log(log), m_tag(logTag)
{
    for (const PreRollBuffer::Frame &frame : preRoll.frames()) {
        m_pending.append(frame);
        m_pendingBytes += frame.jpeg.size();
    }
    m_encoder =
        new FFmpegChild(FFmpegChild::Kind::Recording, log, logTag,
                        QLatin1Char('[') + cameraId + QStringLiteral(" motion rec stderr] "), childOwner);
    m_encoder->setFinishByClosingInput(true);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &MotionRecorder::finish);
}

MotionRecorder::~MotionRecorder()
{
    // The encoder belongs to the child owner: asked to finish, it ends by itself with a whole file.
    if (m_encoder && !m_finishing)
        m_encoder->finish();
}

bool MotionRecorder::start()
{
    if (!m_stream)
        return false;
    connect(m_stream, &FrameStream::frameReady, this, &MotionRecorder::onFrame);
    connect(m_stream, &FrameStream::closed, this, &MotionRecorder::finish);
    connect(m_encoder, &FFmpegChild::started, this, &MotionRecorder::onStarted);
    connect(m_encoder, &FFmpegChild::exited, this, [this](int code) {
        const bool ok = m_written > 0 && QFileInfo(m_path).size() > 0;
        m_log->info(m_tag, QStringLiteral("Motion recording of %1 finished: %2 (%3 frames, exit %4)")
                               .arg(m_cameraId, m_path)
                               .arg(m_written)
                               .arg(code));
        m_encoder->deleteLater();
        Q_EMIT finished(m_path, ok);
    });
    connect(m_encoder, &FFmpegChild::failedToStart, this, [this](const QString &error) {
        m_log->error(m_tag,
                     QStringLiteral("Motion recording of %1 could not start: %2").arg(m_cameraId, error));
    });
    m_log->info(m_tag, QStringLiteral("Starting motion recording: ") + m_path);
    m_encoder->start(FFmpegProgram::quietStart() + LiveRecording::encoderArguments(m_path));
    return m_encoder->process().state() != QProcess::NotRunning;
}

void MotionRecorder::keepOpen()
{
    m_untilMs = 0;
    m_deadline.stop();
}

void MotionRecorder::keepUntil(qint64 wallMs)
{
    if (m_finishing)
        return;
    m_untilMs = wallMs;
    m_deadline.start(int(std::max<qint64>(0, wallMs - QDateTime::currentMSecsSinceEpoch())) + EndWaitMs);
}

void MotionRecorder::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_deadline.stop();
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    // An encoder still starting gets what it is owed first (onStarted).
    if (m_encoder && m_running)
        m_encoder->finish();
}

void MotionRecorder::onStarted()
{
    m_running = true;
    const QList<PreRollBuffer::Frame> pending = std::exchange(m_pending, {});
    m_pendingBytes = 0;
    for (const PreRollBuffer::Frame &frame : pending)
        write(frame.jpeg, frame.ms);
    if (m_finishing && m_encoder)
        m_encoder->finish();
}

void MotionRecorder::onFrame(const QByteArray &jpeg)
{
    if (m_finishing || !m_stream)
        return;
    const qint64 ms = JpegMotionFeed::wallMs(m_stream->frameTime());
    if (m_untilMs > 0 && ms > m_untilMs) {
        finish();
        return;
    }
    if (!m_running) {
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
    if (ms <= m_lastMs)
        ms = m_lastMs + 1;
    m_lastMs = ms;
    process.write(MatroskaWriter::frame(jpeg, ms));
    ++m_written;
}

} // namespace camloom
