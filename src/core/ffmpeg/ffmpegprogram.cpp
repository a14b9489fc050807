#include "ffmpegprogram.h"

#include "childguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

namespace camloom {

namespace {

// One-shot runs still going. A run waits inside a coroutine that may never resume once the app is on its
// way out, so nothing would end its process: the app ends them itself as it closes.
QList<QProcess *> &runningOnes()
{
    static QList<QProcess *> running;
    return running;
}

void killRunningOnes()
{
    for (QProcess *process : std::as_const(runningOnes()))
        process->kill();
}

class RunningOne
{
public:
    explicit RunningOne(QProcess *process) : m_process(process)
    {
        static const bool once = [] {
            qAddPostRoutine(killRunningOnes);
            return true;
        }();
        Q_UNUSED(once);
        runningOnes().append(process);
    }
    ~RunningOne() { runningOnes().removeOne(m_process); }
    RunningOne(const RunningOne &) = delete;
    RunningOne &operator=(const RunningOne &) = delete;

private:
    QProcess *m_process;
};

} // namespace

QString FFmpegProgram::resolve()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!onPath.isEmpty())
        return onPath;
#ifdef Q_OS_MACOS
    // Apps started from Finder do not inherit the shell's PATH, where Homebrew usually puts ffmpeg.
    const QStringList brew{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
    const QString inBrew = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"), brew);
    if (!inBrew.isEmpty())
        return inBrew;
#endif
    return QStringLiteral("ffmpeg");
}

void FFmpegProgram::endRunning()
{
    killRunningOnes();
}

QStringList FFmpegProgram::quietStart()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error")};
}

int FFmpegProgram::exitCodeOf(const QProcess &process)
{
    // On Unix QProcess reports the terminating signal as the exit code of a crash exit; the app shows it
    // the way shells and ffmpeg users expect, as the negative signal number (-15 after SIGTERM).
    if (process.exitStatus() == QProcess::CrashExit)
        return -process.exitCode();
    return process.exitCode();
}

QCoro::Task<bool> FFmpegProgram::start(QProcess &process, QIODevice::OpenMode mode)
{
    process.start(mode);
    while (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged);
    co_return process.state() == QProcess::Running;
}

QCoro::Task<ProcessResult> FFmpegProgram::run(QStringList arguments, std::chrono::milliseconds timeout,
                                              QByteArray input)
{
    ProcessResult result;
    QProcess process;
    // A probe of a camera that drips its answer can outlast the app by minutes: ended with the app, however
    // it ends.
    ChildGuard::killWithApp(process);
    const RunningOne running(&process);
    process.setProgram(resolve());
    process.setArguments(arguments);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    result.started = co_await start(process, input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (!result.started) {
        result.errorString = process.errorString();
        co_return result;
    }
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    const bool finished = co_await qCoro(process).waitForFinished(timeout);
    if (!finished) {
        result.timedOut = true;
        result.errorString = QStringLiteral("timed out after %1 ms").arg(timeout.count());
        process.kill();
        process.waitForFinished(1000);
    }
    result.exitCode = exitCodeOf(process);
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    co_return result;
}

QSet<QString> FFmpegProgram::filtersIn(const QByteArray &listing)
{
    // " TSC name          V->V       Description": three flag columns, the name, its inputs and outputs.
    static const QRegularExpression line(QStringLiteral(R"(^ [.TSC|]{3} (\S+) +\S*->\S* )"),
                                         QRegularExpression::MultilineOption);
    QSet<QString> names;
    for (const QRegularExpressionMatch &match : line.globalMatch(QString::fromUtf8(listing)))
        names.insert(match.captured(1));
    return names;
}

QCoro::Task<bool> FFmpegProgram::hasFilter(QString name)
{
    static QHash<QString, QSet<QString>> known; // by program path
    const QString program = resolve();
    if (const auto it = known.constFind(program); it != known.cend())
        co_return it->contains(name);
    QStringList arguments;
    arguments << QStringLiteral("-hide_banner") << QStringLiteral("-filters");
    const ProcessResult result = co_await run(arguments);
    const QSet<QString> filters = filtersIn(result.standardOutput);
    if (filters.isEmpty())
        co_return false;
    known.insert(program, filters);
    co_return filters.contains(name);
}

} // namespace camloom
