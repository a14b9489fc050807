#include "ffmpegchild.h"

#include "childguard.h"
#include "ffmpegprogram.h"
#include "firstsignal.h"
#include "log/loggingservice.h"
#include "redaction.h"

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace camloom {

FFmpegChild::FFmpegChild(Kind kind, LoggingService *log, const QString &logTag, const QString &stderrPrefix,
                         QObject *parent)
    : QObject(parent), m_kind(kind), m_log(log), m_tag(logTag), m_prefix(stderrPrefix)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Should the app die without stopping its children, ffmpeg gets one SIGTERM, on which it still finishes
    // its file. A recording would otherwise run on forever without a reader of its stdin.
    ChildGuard::install(m_process);
    connect(&m_process, &QProcess::started, this, &FFmpegChild::started);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Q_EMIT failedToStart(m_process.errorString());
    });
    connect(&m_process, &QProcess::readyReadStandardError, this, &FFmpegChild::forwardStandardError);
    connect(&m_process, &QProcess::finished, this, [this] {
        m_killTimer.stop();
        forwardStandardError();
        logLines(m_lines.flush());
        reportDropped();
        Q_EMIT exited(FFmpegProgram::exitCodeOf(m_process));
    });
    m_droppedReport.setInterval(1000);
    connect(&m_droppedReport, &QTimer::timeout, this, &FFmpegChild::reportDropped);
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_log->warn(m_tag, m_prefix + QStringLiteral("ffmpeg did not end on SIGTERM; killed"));
        m_process.kill();
    });
}

FFmpegChild::~FFmpegChild()
{
    // The owner stops children properly before it lets them go; this is the last resort that keeps a
    // child from outliving its QProcess as an orphan or a zombie.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.blockSignals(true);
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void FFmpegChild::start(const QStringList &arguments, const QByteArray &input)
{
    m_process.start(FFmpegProgram::resolve(), arguments, QIODevice::ReadWrite);
    if (input.isEmpty())
        return;
    // Queued until the process runs; the pipe closes once it has all been written.
    m_process.write(input);
    m_process.closeWriteChannel();
}

void FFmpegChild::useOwnPipes(int standardInput, int standardOutput)
{
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    ChildGuard::install(m_process, standardInput, standardOutput);
}

void FFmpegChild::setSecrets(const QStringList &secrets)
{
    m_secrets = secrets;
    m_redacting = true;
}

QString FFmpegChild::cleaned(const QByteArray &line) const
{
    const QString text = StderrLines::clean(line);
    return m_redacting ? Redaction::redact(text, m_secrets) : text;
}

QStringList FFmpegChild::recentLines() const
{
    QStringList lines;
    for (const QByteArray &line : m_recent) {
        if (const QString text = cleaned(line); !text.isEmpty())
            lines.append(text);
    }
    return lines;
}

QString FFmpegChild::failure(const std::function<QString(const QStringList &)> &explain) const
{
    if (explain) {
        if (QString said = explain(recentLines()); !said.isEmpty())
            return said;
    }
    return m_lastLine;
}

void FFmpegChild::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // ffmpeg treats SIGTERM as it does SIGINT: it finishes the file and ends with 255.
    m_interrupted = true;
    m_process.terminate();
    if (!m_killTimer.isActive())
        m_killTimer.start(KillAfter);
}

void FFmpegChild::finish()
{
    if (m_process.state() != QProcess::Running)
        return;
    if (m_finish == Finish::CloseInput) {
        // Whatever is still queued is written first; the pipe closes after it.
        m_process.closeWriteChannel();
        return;
    }
    if (m_finish == Finish::Interrupt) {
        m_interrupted = true;
#ifdef Q_OS_UNIX
        ::kill(pid_t(m_process.processId()), SIGINT);
#else
        m_process.terminate();
#endif
        return;
    }
    m_process.write("q\n");
    // Two bytes into an empty pipe: this returns at once; it only spares "q" a trip through the loop.
    m_process.waitForBytesWritten(50);
}

QCoro::Task<bool> FFmpegChild::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_process.state() == QProcess::NotRunning)
        co_return true;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &FFmpegChild::exitWaitOver);
    timer.start(timeout);
    // -1: this object went away, which it only does once its process has ended.
    const int first = co_await FirstSignal(this, &FFmpegChild::exited, &FFmpegChild::exitWaitOver);
    co_return first != 1;
}

void FFmpegChild::forwardStandardError()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (!bytes.isEmpty())
        logLines(m_lines.feed(bytes));
}

void FFmpegChild::logLines(const QList<QByteArray> &lines)
{
    if (lines.isEmpty())
        return;
    // Only the lines that are logged are cleaned, and the last one, which may name a failure: under a
    // flood most lines are counted and dropped unread.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString last = cleaned(lines.at(i));
        if (!last.isEmpty()) {
            m_lastLine = last;
            break;
        }
    }
    // Raw: only the few that a failure is explained from are ever cleaned.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - RecentLines); i < lines.size(); ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            m_recent.append(lines.at(i));
    }
    if (m_recent.size() > RecentLines)
        m_recent.remove(0, m_recent.size() - RecentLines);
    for (const QByteArray &line : lines) {
        if (!m_window.isValid() || m_window.elapsed() >= 1000) {
            m_window.start();
            m_linesInWindow = 0;
        }
        if (m_linesInWindow >= LinesPerSecond) {
            ++m_dropped;
            continue;
        }
        const QString text = cleaned(line);
        if (text.isEmpty())
            continue;
        ++m_linesInWindow;
        m_log->verbose(m_tag, m_prefix + text);
    }
    if (m_dropped > 0 && !m_droppedReport.isActive())
        m_droppedReport.start();
}

void FFmpegChild::reportDropped()
{
    if (m_dropped == 0) {
        m_droppedReport.stop();
        return;
    }
    m_log->verbose(m_tag,
                   m_prefix + QStringLiteral("(%1 more line(s) of error output not logged)").arg(m_dropped));
    m_dropped = 0;
}

} // namespace camloom
