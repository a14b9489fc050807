// N concurrent live captures (N = 1, 4, 9, 16) through the capture service, each fed pre-encoded
// 1280x720 30 fps Motion-JPEG by the test stand-in for ffmpeg with "-c copy", so ffmpeg itself costs
// little. Per N: frames delivered per second per camera (median of the measuring windows, and the slowest
// camera's), and this process's CPU per camera (user + system from getrusage, children excluded) for
// reading the pipes, splitting and publishing.
//
//   bench_capture [seconds-per-window]   default 3; five windows per N after a 2 s warm-up
#include "benchsupport.h"
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/avfoundationsource.h"
#include "camera/sources/localsource.h"
#include "log/loggingservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace camloom;

using camloom::bench::ensureClip;
using camloom::bench::median;
using camloom::bench::spin;

namespace {

// For each camera count a new service starts its captures, and a lambda per stream counts the
// frames that arrive. Nothing is delivered unless the event loop turns, so warm-up, measuring and
// shutdown all wait in spin. Each window takes the difference between two readings of the running
// counters and of the process's CPU time, and a row prints the medians over the windows. The
// service is then disposed of before the next count starts.
constexpr int Windows = 5;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The argument is in seconds and may be fractional: 0.5 gives windows of 500 ms.
    const int windowMs = argc > 1 ? int(QByteArray(argv[1]).toDouble() * 1000) : 3000;

    const QString clip = ensureClip(QDir::tempPath() + QStringLiteral("/camloom-bench-720p30-10s.mjpeg"));
    QTemporaryDir dir;
    if (clip.isEmpty() || !dir.isValid()) {
        std::fprintf(stderr, "could not make the pre-encoded clip\n");
        return 1;
    }
    if (!camloom::bench::useFakeFFmpeg(dir.path(), "preencoded: " + clip.toUtf8())) {
        std::fprintf(stderr, "could not write the fake ffmpeg's scenario\n");
        return 1;
    }

    std::printf("pre-encoded 1280x720 30 fps MJPEG (%.0f KB/frame) through the fake ffmpeg with -c copy\n",
                double(QFileInfo(clip).size()) / 300 / 1e3);
    std::printf("%d windows of %.1f s per N after a 2 s warm-up; medians over the windows\n\n", Windows,
                windowMs / 1000.0);
    std::printf("%4s  %18s  %18s  %22s\n", "N", "fps per camera", "slowest camera", "app CPU per camera");

    for (int n : {1, 4, 9, 16}) {
        LoggingService log;
        FFmpegCameraService service(&log, std::make_unique<AvFoundationSource>());
        // Sized once and never resized, because the lambdas below hold a reference to it while
        // they count.
        std::vector<qint64> frames(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            const CameraDevice device{QStringLiteral("ffmpeg_%1").arg(i), QStringLiteral("Camera %1").arg(i),
                                      i, QString::number(i)};
            FrameStream *stream = service.startCapture(device);
            QObject::connect(stream, &FrameStream::frameReady, stream,
                             [&frames, i](const QByteArray &) { ++frames[size_t(i)]; });
        }
        // Frames counted during the warm-up drop out, since each window subtracts its own starting
        // count.
        spin(2000);

        std::vector<double> fps;
        std::vector<double> slowest;
        std::vector<double> cpu;
        for (int w = 0; w < Windows; ++w) {
            // A copy, not a reset: with 100 frames before and 190 after a 3 s window, the camera's
            // rate is 30.
            const std::vector<qint64> before = frames;
            const double cpuBefore = camloom::bench::selfCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            spin(windowMs);
            // Rates divide by the time that really passed, as a wait on the event loop can overrun
            // windowMs.
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double used = camloom::bench::selfCpuSeconds() - cpuBefore;
            double total = 0;
            // Starts above any real rate, so the first camera replaces it.
            double least = 1e9;
            for (int i = 0; i < n; ++i) {
                const double rate = double(frames[size_t(i)] - before[size_t(i)]) / wall;
                total += rate;
                least = std::min(least, rate);
            }
            fps.push_back(total / n);
            slowest.push_back(least);
            // Per cent of one core per camera: 0.6 CPU seconds in a 3 s window with 4 cameras give
            // 5 %.
            cpu.push_back(used / wall / n * 100.0);
        }
        std::printf("%4d  %18.1f  %18.1f  %20.2f %%\n", n, median(fps), median(slowest), median(cpu));
        std::fflush(stdout);

        if (service.captureIds().size() != n)
            std::printf("      (only %lld of %d captures still running)\n",
                        qlonglong(service.captureIds().size()), n);
        bool disposed = false;
        // The lambda captures nothing and takes references as parameters, because the coroutine
        // can outlive the temporary lambda object; service and disposed both outlive the wait
        // below.
        [](FFmpegCameraService &service, bool &done) -> QCoro::Task<> {
            co_await service.dispose();
            done = true;
        }(service, disposed);
        // Waits at most about 5 s (100 turns of 50 ms) for both the disposal and the last child's
        // exit, so that leftover children don't load the next row.
        for (int i = 0; i < 100 && (!disposed || service.runningChildCount() > 0); ++i)
            spin(50);
    }
    return 0;
}
