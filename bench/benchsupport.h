#pragma once

// Pieces the benchmark programs share: waiting with the event loop running, medians, and the pre-encoded
// 720p clip the camera benchmarks feed through the fake ffmpeg.
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace camloom::bench {

// The repository's top folder, for the fake ffmpeg under tests/support. From the build (__FILE__ is
// relative to the build folder, so it would depend on where the program is started from).
inline const QString SourceDir = QStringLiteral(CAMLOOM_SOURCE_DIR);

// Lets signals and child processes run for a while.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ten seconds of 1280x720 30 fps Motion-JPEG at path, made once with ffmpeg; empty when that fails.
inline QString ensureClip(const QString &path)
{
    if (QFileInfo(path).size() > 0)
        return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1280x720:rate=30"), QStringLiteral("-frames:v"),
                  QStringLiteral("300"), QStringLiteral("-f"), QStringLiteral("mjpeg"),
                  QStringLiteral("-q:v"), QStringLiteral("5"), path});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// This process's user + system CPU seconds, children not included.
inline double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Puts the test stand-in for ffmpeg first on PATH with a scenario file in folder whose header lines are
// given ("key: value" lines, no listing); false when the file cannot be written.
inline bool useFakeFFmpeg(const QString &folder, const QByteArray &header)
{
    const QString scenario = folder + QStringLiteral("/scenario.txt");
    QFile file(scenario);
    if (!file.open(QIODevice::WriteOnly) || file.write(header + "\n---\n") <= 0)
        return false;
    file.close();
    qputenv("PATH", (SourceDir + QStringLiteral("/tests/support/fake-ffmpeg:/usr/bin:/bin")).toLocal8Bit());
    qputenv("FAKE_FFMPEG_SCENARIO", scenario.toLocal8Bit());
    qputenv("FAKE_FFMPEG_REAL", "/usr/bin/ffmpeg");
    qunsetenv("FAKE_FFMPEG_CALLS");
    return true;
}

} // namespace camloom::bench
