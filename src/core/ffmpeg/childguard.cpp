#include "childguard.h"

#include <QProcess>

#include <csignal>
#ifdef Q_OS_LINUX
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
// shell beside ffmpeg instead sends exactly one SIGTERM once the app is gone, and a SIGKILL three seconds
// later should ffmpeg ignore the first; the kernel kills the shell as soon as ffmpeg ends, so the second
// signal never reaches a finished (or reused) process id. The shell is exec'd at once so it does not hold a
// copy of the app's memory.
//
// The shell learns that the app is gone from the app's lifeline, a pipe whose writing end only the app
// holds (it is closed on exec, and the shell closes its own copy): its standard input, which ends when the
// app ends, however it ends. It waits without waking; a shell that looked every second cost half a percent
// of a core per child in the sleep processes it started.
constexpr char guardScript[] = "me=$1\n"
                               "read -r _\n"
                               "kill -TERM \"$me\"; sleep 3; kill -KILL \"$me\"\n";

// Made once, before the first guarded child: [0] reading end, [1] writing end; -1 when the pipe could not
// be made, and then children get the parent-death signal alone.
int lifeline[2] = {-1, -1};

void makeLifeline()
{
    static const bool made = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            lifeline[0] = ends[0];
            lifeline[1] = ends[1];
        }
        return true;
    }();
    Q_UNUSED(made);
}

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
    const pid_t self = ::getpid();
    char selfText[16];
    char *selfArg = formatPid(self, selfText + sizeof selfText);
    const pid_t guard = lifeline[0] < 0 ? -1 : ::fork();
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
    ::dup2(lifeline[0], 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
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
    char *argv[] = {sh, dashC, script, name, selfArg, nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char *envp[] = {path, nullptr};
    ::execve(sh, argv, envp);
    ::_exit(0);
}

// Async-signal-safe, between fork and exec.
void killWithParent()
{
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) // the app went before the signal was set up
        ::_exit(127);
}

} // namespace
#endif

void ChildGuard::killWithApp(QProcess &process)
{
#ifdef Q_OS_LINUX
    process.setChildProcessModifier(killWithParent);
#else
    Q_UNUSED(process);
#endif
}

void ChildGuard::install(QProcess &process, int standardInput, int standardOutput)
{
#ifdef Q_OS_LINUX
    makeLifeline();
    if (standardInput < 0 && standardOutput < 0) {
        process.setChildProcessModifier(guardAgainstAppDeath);
        return;
    }
    // QProcess has set up the child's standard streams by now; these take the place of its.
    process.setChildProcessModifier([standardInput, standardOutput] {
        if (standardInput >= 0)
            ::dup2(standardInput, STDIN_FILENO);
        if (standardOutput >= 0)
            ::dup2(standardOutput, STDOUT_FILENO);
        guardAgainstAppDeath();
    });
#else
    Q_UNUSED(process);
    Q_UNUSED(standardInput);
    Q_UNUSED(standardOutput);
#endif
}

} // namespace camloom
