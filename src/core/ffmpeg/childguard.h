#pragma once

class QProcess;

namespace camloom {

// Keeps a child process from outliving the app. Linux only; elsewhere nothing. Both are set before the
// process starts.
class ChildGuard
{
public:
    // For a child that has a file to finish (a recording, a capture): once the app has ended (it died, was
    // killed, or ended without stopping the child), it gets one SIGTERM and, three seconds later, SIGKILL,
    // from a small watcher process beside it that sleeps until then.
    // standardInput and standardOutput, when not -1, are descriptors of the app's that the child gets as
    // its own (pipes the owner reads and writes itself, not through QProcess).
    static void install(QProcess &process, int standardInput = -1, int standardOutput = -1);
    // For a one-shot run (a listing, a probe) that has nothing to finish: the kernel kills it as soon as
    // the app's thread that started it ends. No watcher process: a probe costs no second process, and
    // nothing is forked between fork and exec.
    static void killWithApp(QProcess &process);
};

} // namespace camloom
