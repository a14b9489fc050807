#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace camloom::test {

// A private home for one test: HOME and the XDG folders point into a temporary directory, so nothing a
// test does reaches the real user's files. Restores the previous environment when it goes away.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    QString home() const { return m_home.path(); }
    QString documents() const;

    // Puts the fake ffmpeg first on PATH with the given scenario file (a name in the scenario folder, or
    // an absolute path). The fake runs the real ffmpeg for captures.
    void useFakeFFmpeg(const QString &scenario = QStringLiteral("two-cameras.txt"));
    // The app's sound (and ffmpeg's) goes to this PulseAudio server ("unix:<socket>"); without it a test
    // has no sound system at all.
    void useSoundServer(const QString &pulseAddress);
    // A PATH on which no ffmpeg can be found.
    void useNoFFmpeg();
    // Makes `folder` (created if missing) the documents folder in place of the private home's own.
    void useDocuments(const QString &folder);
    // Writes a scenario file into the private home and returns its path.
    QString writeScenario(const QString &name, const QString &header, const QString &listing);
    // File that the fake ffmpeg appends every call's arguments to.
    QString callsFile() const;

    static QString scenarioPath(const QString &name);
    static QString hostBinary();

private:
    void set(const char *name, const QByteArray &value);

    QTemporaryDir m_home;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// What a run of the host binary printed and how it ended; exitCode -1 when it crashed or never finished.
struct HostRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the camloom binary to its end (killed after a minute), in env, with input on its standard input.
HostRun runHost(const QStringList &arguments,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                const QByteArray &input = {});

// H.264 as a camera sends it, in MPEG-TS as the app's reader writes it (each picture's packet with its
// length), made by ffmpeg from a lavfi source ("testsrc2=size=320x240:rate=10"): no B-frames, a key frame
// every keyInterval pictures. Empty when ffmpeg fails or takes over a minute. pixelFormat "yuvj420p" makes a
// full-range stream, as many cameras send.
QByteArray h264MpegTs(const QString &lavfiSource, int seconds, int keyInterval,
                      const QString &pixelFormat = QStringLiteral("yuv420p"));

// The length of an MP4 in seconds as ffprobe reads it, or -1 when ffprobe cannot read the file (an MP4
// whose writer was cut off has no index and reads as -1).
double mp4Duration(const QString &path);

// The first video stream of a media file as ffprobe reads it, every frame counted; codec empty and
// duration -1 when ffprobe cannot read the file.
struct VideoProbe
{
    QString codecType; // "video"
    QString codec;     // "h264", ...
    double duration = -1;
    int frames = -1;
};
VideoProbe probeVideo(const QString &path);
// What decoding every picture of a media file's first video stream brings up: "" for a file that plays
// without a fault, else ffprobe's complaints (or that it found no picture).
QString decodeProblems(const QString &path);

// Process ids of this process's children, from every thread's /proc children list (Linux; empty elsewhere).
QList<qint64> childProcesses(qint64 pid);
// Whether the process runs: gone, or a zombie waiting for a PID 1 that does not reap, is not running.
bool processRuns(qint64 pid);
// Resident memory of a process in kilobytes, 0 when it cannot be read.
qint64 residentKb(qint64 pid);

// Spins the event loop until the predicate holds or the time runs out.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 10000);

} // namespace camloom::test
