#include "ffmpegchild.h"

#include "ffmpegprogram.h"
#include "log/loggingservice.h"

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace camloom {

#ifdef Q_OS_LINUX
namespace {

// The kernel's parent-death signal is no good for ffmpeg itself: it is sent again each time the child moves
// to another of the dying app's threads, and a second SIGTERM makes ffmpeg abandon its MP4 trailer. A small
// shell beside ffmpeg instead sends exactly one SIGTERM once ffmpeg's parent is no longer the app, and the
// kernel kills the shell when ffmpeg ends. The shell is exec'd at once so it does not hold a copy of the
// app's memory.
constexpr char guardScript[] = "app=$1 me=$2\n"
                               "while sleep 1; do\n"
                               "  read -r stat < /proc/$me/stat || exit 0\n"
                               "  set -- ${stat##*) }\n"
                               "  [ \"$2\" = \"$app\" ] || { kill -TERM \"$me\"; exit 0; }\n"
                               "done\n";

// Async-signal-safe: this runs between fork and exec.
char *formatPid(pid_t pid, char *end)
{
    *--end = '\0';
    do {
        *--end = char('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    return end;
}

void guardAgainstAppDeath()
{
    const pid_t app = ::getppid();
    const pid_t self = ::getpid();
    char appText[16];
    char selfText[16];
    char *appArg = formatPid(app, appText + sizeof appText);
    char *selfArg = formatPid(self, selfText + sizeof selfText);
    const pid_t guard = ::fork();
    if (guard < 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // better a possibly cut file than an orphan
        return;
    }
    if (guard > 0)
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != self)
        ::_exit(0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    if (::syscall(SYS_close_range, 3U, ~0U, 0) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
            ::close(fd);
    }
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char script[sizeof guardScript];
    for (size_t i = 0; i < sizeof guardScript; ++i)
        script[i] = guardScript[i];
    char name[] = "camloom-guard";
    char *argv[] = {sh, dashC, script, name, appArg, selfArg, nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char *envp[] = {path, nullptr};
    ::execve(sh, argv, envp);
    ::_exit(0);
}

} // namespace
#endif

FFmpegChild::FFmpegChild(Kind kind, LoggingService *log, const QString &logTag, const QString &stderrPrefix,
                         QObject *parent)
    : QObject(parent), m_kind(kind), m_log(log), m_tag(logTag), m_prefix(stderrPrefix)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
    // Should the app die without stopping its children, ffmpeg gets one SIGTERM, on which it still finishes
    // its file. A recording would otherwise run on forever without a reader of its stdin.
    m_process.setChildProcessModifier(guardAgainstAppDeath);
#endif
    connect(&m_process, &QProcess::started, this, &FFmpegChild::started);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Q_EMIT failedToStart(m_process.errorString());
    });
    connect(&m_process, &QProcess::readyReadStandardError, this, &FFmpegChild::forwardStandardError);
    connect(&m_process, &QProcess::finished, this, [this] {
        forwardStandardError();
        Q_EMIT exited(FFmpegProgram::exitCodeOf(m_process));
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

void FFmpegChild::start(const QStringList &arguments)
{
    m_process.start(FFmpegProgram::resolve(), arguments, QIODevice::ReadWrite);
}

void FFmpegChild::terminate()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.terminate();
}

void FFmpegChild::finish()
{
    if (m_process.state() != QProcess::Running)
        return;
    m_process.write("q\n");
    // Two bytes into an empty pipe: this returns at once; it only spares "q" a trip through the loop.
    m_process.waitForBytesWritten(50);
}

void FFmpegChild::forwardStandardError()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    // The decoder keeps a character split between two reads for the next chunk.
    const QString text = m_decoder.decode(bytes);
    if (!text.trimmed().isEmpty())
        m_log->verbose(m_tag, m_prefix + text);
}

} // namespace camloom
