// What recording costs: one 1280x720 30 fps camera viewed (its frames decoded at full size, as a tile in a
// one-camera window does), then viewed and recorded, in both ways recordings can be made, in one run:
//   - from the live capture: the capture's frames go to an encoder through its standard input (now);
//   - in a process of its own that opens the camera again (before; V4L2 cameras refuse it while the tile
//     shows them, so the stand-in camera is told to allow two readers here).
// The camera is the fake ffmpeg streaming a pre-encoded Motion-JPEG clip with -c copy, as a webcam that
// encodes MJPEG itself. CPU is this process plus its ffmpeg children (user + system), per cent of one core.
//
//   bench_recording [seconds-per-window]   default 3; three windows per phase after a 2 s warm-up
#include "benchsupport.h"
#include "camera/capture/framestream.h"
#include "camera/device/cameradevice.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/localsource.h"
#include "camera/sources/v4l2source.h"
#include "log/loggingservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace camloom;

using camloom::bench::ensureClip;
using camloom::bench::median;
using camloom::bench::spin;

namespace {

constexpr int Windows = 3;

// User + system seconds of a running process from /proc; 0 when it is gone.
double processSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Phase
{
    double cpu = 0; // per cent of one core
    double fps = 0;
};

// CPU over a few windows, with the process ids read fresh each time (a child may have been replaced).
Phase measure(FFmpegCameraService &service, const QString &id, const qint64 &frames, int windowMs)
{
    std::vector<double> cpu;
    std::vector<double> fps;
    for (int w = 0; w < Windows; ++w) {
        const qint64 capture = service.captureProcessId(id);
        const qint64 recording = service.recordingProcessId(id);
        const double before =
            camloom::bench::selfCpuSeconds() + processSeconds(capture) + processSeconds(recording);
        const qint64 framesBefore = frames;
        const auto start = std::chrono::steady_clock::now();
        spin(windowMs);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double after =
            camloom::bench::selfCpuSeconds() + processSeconds(capture) + processSeconds(recording);
        cpu.push_back((after - before) / wall * 100.0);
        fps.push_back(double(frames - framesBefore) / wall);
    }
    return {median(cpu), median(fps)};
}

struct Result
{
    Phase viewing;
    Phase recording;
};

Result run(bool live, const QString &folder, int windowMs)
{
    if (live)
        qunsetenv("CAMLOOM_SEPARATE_MEDIA_PROCESSES");
    else
        qputenv("CAMLOOM_SEPARATE_MEDIA_PROCESSES", "1");
    LoggingService log;
    FFmpegCameraService service(&log, std::make_unique<V4l2Source>());
    const CameraDevice device{QStringLiteral("ffmpeg_0"), QStringLiteral("Bench Camera"), 0,
                              QStringLiteral("/dev/video0")};
    qint64 frames = 0;
    FrameStream *stream = service.startCapture(device);
    // The tile: every frame decoded at the size it is shown.
    QObject::connect(stream, &FrameStream::frameReady, stream, [&frames](const QByteArray &jpeg) {
        ++frames;
        QImage picture = QImage::fromData(jpeg, "JPEG");
        Q_UNUSED(picture);
    });
    spin(2000);
    Result result;
    result.viewing = measure(service, device.id, frames, windowMs);

    const QString path = folder + (live ? QStringLiteral("/live.mp4") : QStringLiteral("/separate.mp4"));
    const std::optional<QString> started = QCoro::waitFor(service.startRecording(device, path));
    if (!started) {
        std::fprintf(stderr, "the recording did not start\n");
        return result;
    }
    spin(2000);
    result.recording = measure(service, device.id, frames, windowMs);
    QCoro::waitFor(service.stopRecording(device.id));
    QCoro::waitFor(service.dispose());
    for (int i = 0; i < 100 && service.runningChildCount() > 0; ++i)
        spin(50);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int windowMs = argc > 1 ? int(QByteArray(argv[1]).toDouble() * 1000) : 3000;

    const QString clip = ensureClip(QDir::tempPath() + QStringLiteral("/camloom-bench-720p30-10s.mjpeg"));
    QTemporaryDir dir;
    if (clip.isEmpty() || !dir.isValid()) {
        std::fprintf(stderr, "could not make the pre-encoded clip\n");
        return 1;
    }
    if (!camloom::bench::useFakeFFmpeg(dir.path(), "preencoded: " + clip.toUtf8() +
                                                       "\nmjpeg-sizes: 1280x720\nexclusive: no")) {
        std::fprintf(stderr, "could not write the fake ffmpeg's scenario\n");
        return 1;
    }

    std::printf("one 1280x720 30 fps MJPEG camera; CPU of the app and its ffmpeg children, %% of one core\n");
    std::printf("medians of %d windows of %.1f s after a 2 s warm-up per phase\n\n", Windows,
                windowMs / 1000.0);
    const Result live = run(true, dir.path(), windowMs);
    const Result separate = run(false, dir.path(), windowMs);

    std::printf("%-38s  %12s  %18s  %10s\n", "recordings made", "viewing", "viewing+recording", "fps");
    const auto row = [](const char *name, const Result &r) {
        std::printf("%-38s  %10.1f %%  %16.1f %%  %10.1f\n", name, r.viewing.cpu, r.recording.cpu,
                    r.recording.fps);
    };
    row("from the live capture (now)", live);
    row("by a second process (before)", separate);
    std::printf("\nratio now/before, viewing+recording: %.2f\n",
                separate.recording.cpu > 0 ? live.recording.cpu / separate.recording.cpu : 0.0);
    std::printf("added by recording: now %.1f %%, before %.1f %% of a core\n",
                live.recording.cpu - live.viewing.cpu, separate.recording.cpu - separate.viewing.cpu);
    return 0;
}
