#include "motionrecording.h"

#include "camera/capture/framestream.h"
#include "ffmpeg/ffmpegchild.h"
#include "log/loggingservice.h"

#include <QDateTime>
#include <QFileInfo>

namespace camloom {

namespace {

// How long past its end a recording waits for input that shows the time has come.
constexpr int EndWaitMs = 1500;

} // namespace

MotionRecording::MotionRecording(const QString &cameraId, FrameStream *stream, const QString &outputPath,
                                 LoggingService *log, const QString &logTag, QObject *childOwner,
                                 QObject *parent)
    : QObject(parent), m_cameraId(cameraId), m_stream(stream), m_path(outputPath), m_log(log), m_tag(logTag),
      m_writer(new FFmpegChild(FFmpegChild::Kind::Recording, log, logTag,
                               QLatin1Char('[') + cameraId + QStringLiteral(" motion rec stderr] "),
                               childOwner))
{
    m_writer->setFinishByClosingInput(true);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &MotionRecording::finish);
}

MotionRecording::~MotionRecording()
{
    // The writer belongs to the child owner: asked to finish, it ends by itself with a whole file.
    if (m_writer && !m_finishing)
        m_writer->finish();
}

bool MotionRecording::start()
{
    if (!m_stream)
        return false;
    connect(m_stream, &FrameStream::closed, this, &MotionRecording::finish);
    connect(m_writer, &FFmpegChild::started, this, [this] {
        m_running = true;
        writerRunning();
        // A writer asked to finish while it was starting got what it is owed first.
        if (m_finishing && m_writer)
            m_writer->finish();
    });
    connect(m_writer, &FFmpegChild::exited, this, [this](int code) {
        const bool ok = wroteAny() && QFileInfo(m_path).size() > 0;
        m_log->info(m_tag, QStringLiteral("Motion recording of %1 finished: %2 (%3, exit %4)")
                               .arg(m_cameraId, m_path, written())
                               .arg(code));
        m_writer->deleteLater();
        Q_EMIT finished(m_path, ok);
    });
    connect(m_writer, &FFmpegChild::failedToStart, this, [this](const QString &error) {
        m_log->error(m_tag,
                     QStringLiteral("Motion recording of %1 could not start: %2").arg(m_cameraId, error));
    });
    m_log->info(m_tag, QStringLiteral("Starting motion recording: ") + m_path);
    m_writer->start(writerArguments());
    if (m_writer->process().state() == QProcess::NotRunning) {
        // Its owner would keep it for the whole run: nothing is coming from it.
        m_writer->deleteLater();
        return false;
    }
    begin(m_stream, m_writer);
    return true;
}

void MotionRecording::keepOpen()
{
    m_untilMs = 0;
    m_deadline.stop();
}

void MotionRecording::keepUntil(qint64 wallMs)
{
    if (m_finishing)
        return;
    m_untilMs = wallMs;
    m_deadline.start(int(std::max<qint64>(0, wallMs - QDateTime::currentMSecsSinceEpoch())) + EndWaitMs);
}

bool MotionRecording::isPastEnd(qint64 wallMs)
{
    if (m_finishing)
        return true;
    if (m_untilMs <= 0 || wallMs <= m_untilMs)
        return false;
    finish();
    return true;
}

void MotionRecording::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_deadline.stop();
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    endInput();
    if (m_writer && m_running)
        m_writer->finish();
}

} // namespace camloom
