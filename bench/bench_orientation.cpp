// What turning and mirroring recordings costs: the recording encoder (H.264, ultrafast) run over the same
// 1280x720 Motion-JPEG clip of 300 frames without a filter and with each orientation filter a camera's
// "Apply to recordings" can add. Printed per filter: ffmpeg's CPU milliseconds per frame (user + system,
// median of the runs) and what that adds at 30 frames a second, in per cent of one core.
//
//   bench_orientation [runs]   default 3
#include "benchsupport.h"
#include "camera/device/cameraconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

using namespace camloom;

namespace {

constexpr int Frames = 300;

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of one encode, or a negative number when ffmpeg failed.
double encode(const QString &clip, const QString &filter, const QString &output)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-f", "mjpeg", "-framerate", "30", "-i", clip};
    if (!filter.isEmpty())
        args << "-vf" << filter;
    args << QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-y", output};
    const double before = childCpuSeconds();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return -1;
    return childCpuSeconds() - before;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString clip =
        camloom::bench::ensureClip(QDir::tempPath() + QStringLiteral("/camloom-bench-720p30-10s.mjpeg"));
    QTemporaryDir dir;
    if (clip.isEmpty() || !dir.isValid()) {
        std::fprintf(stderr, "no clip to encode\n");
        return 1;
    }
    struct Case
    {
        const char *name;
        int rotation;
        bool mirrored;
    };
    const Case cases[] = {{"none", 0, false},        {"mirror", 0, true}, {"90", 90, false},
                          {"90 mirrored", 90, true}, {"180", 180, false}, {"180 mirrored", 180, true},
                          {"270", 270, false}};
    double baseline = 0;
    std::printf("%-14s %-24s %12s %16s\n", "orientation", "filter", "ms/frame", "extra at 30fps");
    for (const Case &c : cases) {
        const QString filter = CameraConfig::orientationFilter(c.rotation, c.mirrored);
        std::vector<double> perFrame;
        for (int run = 0; run < runs; ++run) {
            const double seconds = encode(clip, filter, dir.filePath(QStringLiteral("out.mp4")));
            if (seconds < 0) {
                std::fprintf(stderr, "ffmpeg failed for %s\n", c.name);
                return 1;
            }
            perFrame.push_back(seconds * 1000.0 / Frames);
        }
        const double ms = camloom::bench::median(perFrame);
        if (c.rotation == 0 && !c.mirrored)
            baseline = ms;
        std::printf("%-14s %-24s %12.2f %15.1f%%\n", c.name, filter.isEmpty() ? "-" : qPrintable(filter), ms,
                    (ms - baseline) * 30.0 / 10.0);
    }
    return 0;
}
