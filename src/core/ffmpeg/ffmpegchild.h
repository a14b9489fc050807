#pragma once

#include "stderrlines.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace camloom {

class LoggingService;

// One long-running ffmpeg child: a live capture or a recording. It logs the child's standard error at
// verbose with a prefix, one cleaned line per entry and at most LinesPerSecond of them a second (the number
// left out follows once a second), and reports the exit code the way the app shows it. A child that
// outlives its SIGTERM by KillAfter is killed. Reading standard output is left to the owner.
class FFmpegChild : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Capture, Recording };

    static constexpr int LinesPerSecond = 20;
    static constexpr std::chrono::milliseconds KillAfter{3000};

    FFmpegChild(Kind kind, LoggingService *log, const QString &logTag, const QString &stderrPrefix,
                QObject *parent = nullptr);
    ~FFmpegChild() override;

    Kind kind() const { return m_kind; }
    QProcess &process() { return m_process; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // All three standard streams are piped; the program is looked up on PATH now. A given input is written
    // to the child's standard input, which is then closed: the way to hand ffmpeg what must not appear on
    // its command line, where every local user can read it.
    void start(const QStringList &arguments, const QByteArray &input = {});
    // Before start(): the child's standard input and output are these descriptors (ends of pipes the
    // owner reads and writes itself) rather than QProcess's pipes, which are then not made.
    void useOwnPipes(int standardInput, int standardOutput);
    // SIGTERM, and SIGKILL when the child is still there KillAfter later; nothing when the child is gone.
    void terminate();
    // Asks ffmpeg to finish its output and exit by itself: "q" on standard input or, for a child that reads
    // its input from the app, the end of that input.
    void finish();
    void setFinishByClosingInput(bool closing) { m_finish = closing ? Finish::CloseInput : Finish::Quit; }
    // For a child whose standard input is its input script: SIGINT, on which ffmpeg finishes its file.
    void setFinishByInterrupt() { m_finish = Finish::Interrupt; }
    // finish() sent SIGINT: ffmpeg then ends with 255 after a complete file.
    bool wasInterrupted() const { return m_interrupted; }
    // Texts that never reach the log or lastErrorLine(): each becomes ***, as do passwords and tokens of
    // any address ffmpeg quotes.
    void setSecrets(const QStringList &secrets);
    // Resumes with true once the child has ended, false when the time ran out first.
    QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout);

    // The last non-blank line of standard error, cleaned: ffmpeg's own account of a failure.
    QString lastErrorLine() const { return m_lastLine; }
    // The last few non-blank lines of standard error, cleaned, oldest first.
    QStringList recentLines() const;
    // Why it failed, for the user: what explain makes of the recent lines, else the last line.
    QString failure(const std::function<QString(const QStringList &)> &explain) const;

Q_SIGNALS:
    void started();
    void failedToStart(const QString &error);
    void exited(int exitCode);
    // Internal: ends a waitForExit() whose time ran out.
    void exitWaitOver();

private:
    void forwardStandardError();
    void logLines(const QList<QByteArray> &lines);
    void reportDropped();
    QString cleaned(const QByteArray &line) const;

    enum class Finish { Quit, CloseInput, Interrupt };
    static constexpr qsizetype RecentLines = 8;

    Kind m_kind;
    LoggingService *m_log;
    QString m_tag;
    QString m_prefix;
    StderrLines m_lines;
    QString m_lastLine;
    QElapsedTimer m_window; // the current second of the line budget
    int m_linesInWindow = 0;
    qint64 m_dropped = 0;
    QTimer m_droppedReport;
    QTimer m_killTimer;
    Finish m_finish = Finish::Quit;
    bool m_interrupted = false;
    bool m_redacting = false;
    QStringList m_secrets;
    QList<QByteArray> m_recent;
    QProcess m_process;
};

} // namespace camloom
