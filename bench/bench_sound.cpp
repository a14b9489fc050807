// What sound costs: CPU of the app and its ffmpeg children, in per cent of one core,
//   - for a recording of one 1280x720 30 fps camera, without and with the microphone's AAC track;
//   - for listen mode (microphone to speaker) on its own.
// The sound system is a PulseAudio daemon of the benchmark's own (tests/support/pulseserver), with a
// microphone hearing a 440 Hz tone; the camera is the fake ffmpeg streaming a pre-encoded Motion-JPEG clip.
//
//   bench_sound [seconds-per-window]   default 3; three windows per phase after a 2 s warm-up
#include "audio/ffmpegaudioservice.h"
#include "benchsupport.h"
#include "camera/capture/framestream.h"
#include "camera/device/cameradevice.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/localsource.h"
#include "camera/sources/v4l2source.h"
#include "log/loggingservice.h"
#include "pulseserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace camloom;
using camloom::bench::ensureClip;
using camloom::bench::median;
using camloom::bench::SourceDir;
using camloom::bench::spin;

namespace {

// An odd count, so one disturbed window cannot become the median.
constexpr int Windows = 3;

// User plus system time of all threads in this process. RUSAGE_SELF leaves out children, so
// measure() adds theirs through processSeconds().
double selfSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds a child has used since it started, or 0 when the pid is not positive or its stat
// file cannot be read. measure() subtracts two such readings, so a child has to live through the
// whole window to count in full.
double processSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The second field is the program name in parentheses and may itself hold spaces or
    // parentheses, so the split starts two characters past the last ')'. Index 0 is then the
    // state, field 3 of the file, and indexes 11 and 12 are fields 14 and 15: user and system
    // time.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both times are in clock ticks: at 100 ticks a second, 150 + 50 ticks are 2 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Median CPU over the windows; pids() names the children to count, read fresh each window.
double measure(const std::function<QList<qint64>()> &pids, int windowMs)
{
    std::vector<double> cpu;
    for (int w = 0; w < Windows; ++w) {
        // The list is kept for the whole window, so both readings cover the same processes.
        const QList<qint64> ids = pids();
        double before = selfSeconds();
        for (qint64 id : ids)
            before += processSeconds(id);
        const auto start = std::chrono::steady_clock::now();
        spin(windowMs);
        // The time that really passed, since the wait may overrun windowMs.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double after = selfSeconds();
        for (qint64 id : ids)
            after += processSeconds(id);
        // 0.45 s of CPU in a 3 s window gives 15. Work spread over several cores can pass 100.
        cpu.push_back((after - before) / wall * 100.0);
    }
    return median(cpu);
}

// The two calls differ only in the sound source and the file name, which lets main() take their
// difference as the price of the sound track. A recording that does not start yields 0.
double recording(bool sound, const QString &folder, int windowMs)
{
    LoggingService log;
    FFmpegCameraService service(&log, std::make_unique<V4l2Source>());
    if (sound)
        service.setSoundSource([] {
            return AudioEndpoint{QStringLiteral("pulse"), QStringLiteral("camloom_mic")};
        });
    const CameraDevice device{QStringLiteral("ffmpeg_0"), QStringLiteral("Bench Camera"), 0,
                              QStringLiteral("/dev/video0")};
    service.startCapture(device);
    const QString path = folder + (sound ? QStringLiteral("/sound.mp4") : QStringLiteral("/silent.mp4"));
    if (!QCoro::waitFor(service.startRecording(device, path))) {
        std::fprintf(stderr, "the recording did not start\n");
        return 0;
    }
    // Keeps the cost of starting up out of the first window.
    spin(2000);
    const double cpu = measure(
        [&] {
            return QList<qint64>{service.captureProcessId(device.id), service.recordingProcessId(device.id)};
        },
        windowMs);
    // The figure is already taken, so finishing the file is not part of it.
    QCoro::waitFor(service.stopRecording(device.id));
    QCoro::waitFor(service.dispose());
    // Waits up to 5 s (100 times 50 ms) for the children to go, so that they do not take CPU from
    // the next phase.
    for (int i = 0; i < 100 && service.runningChildCount() > 0; ++i)
        spin(50);
    return cpu;
}

// Counts this process and the one child behind listen mode; no camera runs meanwhile.
double listening(int windowMs)
{
    LoggingService log;
    FFmpegAudioService audio(&log, QStringLiteral("pulse"));
    QCoro::waitFor(audio.enumerateDevices());
    audio.useDevices(QStringLiteral("pulse:camloom_mic"), QStringLiteral("pulse:camloom_speaker"));
    audio.setListenMode(true);
    spin(2000);
    const double cpu = measure([&] { return QList<qint64>{audio.listenProcessId()}; }, windowMs);
    audio.setListenMode(false);
    audio.shutdown();
    return cpu;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The argument is in seconds and may be a fraction: 0.5 gives 500 ms.
    const int windowMs = argc > 1 ? int(QByteArray(argv[1]).toDouble() * 1000) : 3000;
    test::PulseServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no PulseAudio of its own: %s\n", qPrintable(server.error()));
        return 1;
    }
    // Done while PATH is still the caller's, before the fake ffmpeg is put in front.
    const QString clip = ensureClip(QDir::tempPath() + QStringLiteral("/camloom-bench-720p30-10s.mjpeg"));
    QTemporaryDir dir;
    if (clip.isEmpty() || !dir.isValid()) {
        std::fprintf(stderr, "could not make the pre-encoded clip\n");
        return 1;
    }
    const QString scenario = dir.filePath(QStringLiteral("camera.txt"));
    QFile scenarioFile(scenario);
    if (!scenarioFile.open(QIODevice::WriteOnly) ||
        scenarioFile.write("preencoded: " + clip.toUtf8() + "\nmjpeg-sizes: 1280x720\n---\n") <= 0)
        return 1;
    // Closing flushes the buffered text, so a child started later reads the whole scenario.
    scenarioFile.close();
    // Children inherit the environment as it is when they start, so all of this is set before the
    // first service exists. The fake's directory comes first in PATH and wins the lookup of
    // ffmpeg.
    qputenv("PATH", (SourceDir + QStringLiteral("/tests/support/fake-ffmpeg:/usr/bin:/bin")).toLocal8Bit());
    qputenv("FAKE_FFMPEG_SCENARIO", scenario.toLocal8Bit());
    qputenv("FAKE_FFMPEG_REAL", "/usr/bin/ffmpeg");
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    qunsetenv("FAKE_FFMPEG_CALLS");

    std::printf("CPU of the app and its ffmpeg children, %% of one core; medians of %d windows of %.1f s\n\n",
                Windows, windowMs / 1000.0);
    const double silent = recording(false, dir.path(), windowMs);
    const double sound = recording(true, dir.path(), windowMs);
    const double listen = listening(windowMs);
    std::printf("%-44s %8.1f %%\n", "viewing+recording, no sound", silent);
    std::printf("%-44s %8.1f %%\n", "viewing+recording, with the microphone (AAC)", sound);
    // A difference of two medians from separate runs: 21.5 against 20.0 prints 1.5, and noise can
    // push a small cost below zero.
    std::printf("%-44s %8.1f %%\n", "added by sound in a recording", sound - silent);
    std::printf("%-44s %8.1f %%\n", "listen mode (microphone to speaker)", listen);
    return 0;
}
