#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace camloom {

struct ProcessResult
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // negative signal number when the process was killed by a signal
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorString;
};

// Finds and runs the outside ffmpeg program. The search path is read at every start, so a user who
// installs ffmpeg while the app runs needs only a rescan.
class FFmpegProgram
{
public:
    // The path to run, or "ffmpeg" when none was found (the start then fails with the system's reason).
    static QString resolve();
    // What every long-running ffmpeg of the app starts with: no banner, errors only.
    static QStringList quietStart();
    // Exit code as the app reports it: the negative signal number for a signalled process.
    static int exitCodeOf(const QProcess &process);

    // Starts the process and resumes once it runs (true) or could not be started (false). Use this
    // rather than QCoro's start(), which sits out its whole time-out when the program does not exist.
    static QCoro::Task<bool> start(QProcess &process, QIODevice::OpenMode mode = QIODevice::ReadWrite);

    // A given input is written to the program's standard input, which is then closed; without one it
    // reads nothing. The process is guarded against outliving the app and is killed when the application
    // object goes, or at endRunning().
    static QCoro::Task<ProcessResult> run(QStringList arguments,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                          QByteArray input = {});
    // Kills every run still going: for a command that gives up and returns while a run waits.
    static void endRunning();

    // Whether the ffmpeg found now offers the filter: builds differ in the libraries they include. Asked
    // once per program path; a program that could not be asked offers nothing, and is asked again later.
    static QCoro::Task<bool> hasFilter(QString name);
    // The filter names in the listing of "ffmpeg -filters".
    static QSet<QString> filtersIn(const QByteArray &listing);
};

} // namespace camloom
