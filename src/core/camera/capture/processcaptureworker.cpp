/*
 * Runs one capture process and hands its output on as frames. The child's signals are passed on as
 * the worker's own; framesReady only says that bytes have arrived, and the frames come out when
 * the listener calls takeFrames, which drains the pipe into the splitter. The child belongs to
 * childOwner and may be destroyed before this worker, so it is held in a QPointer that then turns
 * null.
 */
#include "processcaptureworker.h"

#include "ffmpeg/ffmpegchild.h"
#include "log/loggingservice.h"

namespace camloom {

ProcessCaptureWorker::ProcessCaptureWorker(const QString &deviceId, Command command, LoggingService *log,
                                           const QString &logTag, QObject *childOwner, QObject *parent)
    : CaptureWorker(parent), m_deviceId(deviceId), m_command(std::move(command)), m_log(log), m_tag(logTag),
      m_child(new FFmpegChild(FFmpegChild::Kind::Capture, log, logTag,
                              QLatin1Char('[') + deviceId + QStringLiteral(" stderr] "), childOwner))
{
    // Read from m_command, since the parameter has been moved from.
    if (!m_command.secrets.isEmpty() || !m_command.input.isEmpty())
        m_child->setSecrets(m_command.secrets);
    connect(m_child, &FFmpegChild::started, this, &CaptureWorker::started);
    connect(m_child, &FFmpegChild::failedToStart, this, &CaptureWorker::failedToStart);
    connect(m_child, &FFmpegChild::exited, this, &CaptureWorker::exited);
    connect(&m_child->process(), &QProcess::readyReadStandardOutput, this, &CaptureWorker::framesReady);
    connect(&m_child->process(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only read errors are logged here; a failed start has its own signal above.
        if (error == QProcess::ReadError && m_child)
            m_log->error(m_tag, QStringLiteral("Stream error for ") + m_deviceId + QStringLiteral(": ") +
                                    m_child->process().errorString());
    });
}

// If childOwner has already destroyed the child, the pointer is null and the delete does nothing.
ProcessCaptureWorker::~ProcessCaptureWorker()
{
    // Ended by now in every ordinary case; FFmpegChild kills one that is not.
    delete m_child;
}

void ProcessCaptureWorker::start()
{
    m_child->start(m_command.arguments, m_command.input);
}

void ProcessCaptureWorker::terminate()
{
    if (m_child)
        m_child->terminate();
}

void ProcessCaptureWorker::kill()
{
    // A capture writes only to its pipe: there is no file to finish, and a hung one ignores SIGTERM.
    if (m_child && m_child->isRunning())
        m_child->process().kill();
}

bool ProcessCaptureWorker::isRunning() const
{
    return m_child && m_child->isRunning();
}

QCoro::Task<bool> ProcessCaptureWorker::waitForExit(std::chrono::milliseconds timeout)
{
    // A child that is gone has nothing left to wait for.
    if (!m_child)
        co_return true;
    co_return co_await m_child->waitForExit(timeout);
}

qint64 ProcessCaptureWorker::processId() const
{
    return m_child ? m_child->process().processId() : 0;
}

QString ProcessCaptureWorker::failure() const
{
    return m_child ? m_child->failure(m_command.explain) : QString();
}

void ProcessCaptureWorker::takeFrames(const std::function<void(QByteArray &&)> &onFrame)
{
    if (!m_child)
        return;
    // A chunk ends wherever the pipe did, often inside a frame. The splitter is a member so that
    // it lives on between chunks, and one call may yield no frame or several.
    const QByteArray chunk = m_child->process().readAllStandardOutput();
    if (!chunk.isEmpty())
        m_splitter.feed(chunk, onFrame);
}

} // namespace camloom
