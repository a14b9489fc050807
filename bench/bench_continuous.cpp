// What continuous recording costs per camera, CPU and disk:
//   - a network camera by copy: the camera's H.264 (1280x720, 30 fps, from the RTSP test server) copied
//     into half-second fragments of segment files, the app's own arguments; beside it, in the same run, the
//     plain copy a manual recording makes of the same stream (one MP4, no fragments), as the peer;
//   - a local camera: the live capture's pictures encoded (libx264 ultrafast, a key frame a second) into
//     segments, the app's own recorder; beside it a manual recording's encoder of the same camera.
// CPU is the recording ffmpeg's user + system time, per cent of one core; disk is what its files grew by,
// per hour. Medians of three windows after a warm-up.
//
//   bench_continuous [seconds-per-window]   default 5
#include "../tests/support/rtspserver.h"
#include "benchsupport.h"
#include "camera/continuousrecorder.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/media/segmentoutput.h"
#include "camera/network/networkaddress.h"
#include "camera/sources/localsource.h"
#include "camera/sources/rtspsource.h"
#include "ffmpeg/ffmpegprogram.h"
#include "log/loggingservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace camloom;
using camloom::bench::median;
using camloom::bench::spin;

namespace {

constexpr int Windows = 3;

double processSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

const QString H264Clip = QStringLiteral("/tmp/camloom-bench-h264-720p30-40s.mkv");

// The camera's stream: 1280x720, 30 fps, a key frame a second.
bool ensureH264Clip()
{
    if (QFileInfo(H264Clip).size() > 0)
        return true;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y",
                  "-f",           "lavfi",     "-i",    "testsrc2=size=1280x720:rate=30",
                  "-t",           "40",        "-c:v",  "libx264",
                  "-preset",      "ultrafast", "-tune", "zerolatency",
                  "-g",           "30",        "-bf",   "0",
                  "-pix_fmt",     "yuv420p",   H264Clip});
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
}

qint64 bytesIn(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The ffmpeg child whose command line holds `marker`.
qint64 childWith(const QByteArray &marker)
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    QDirIterator tasks(QStringLiteral("/proc/") + self + QStringLiteral("/task"),
                       QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile children(tasks.next() + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().contains(marker))
                return pid.trimmed().toLongLong();
        }
    }
    return 0;
}

struct Figures
{
    double cpu = 0;       // per cent of one core
    double mbPerHour = 0; // disk written
};

// CPU of each process and growth of each folder, measured together over the same windows.
std::vector<Figures> measure(const std::vector<qint64> &pids, const QStringList &folders, int windowMs)
{
    spin(2000);
    std::vector<std::vector<double>> cpu(pids.size()), disk(pids.size());
    for (int w = 0; w < Windows; ++w) {
        std::vector<double> cpu0, disk0;
        for (size_t i = 0; i < pids.size(); ++i) {
            cpu0.push_back(processSeconds(pids[i]));
            disk0.push_back(double(bytesIn(folders[qsizetype(i)])));
        }
        spin(windowMs);
        for (size_t i = 0; i < pids.size(); ++i) {
            cpu[i].push_back((processSeconds(pids[i]) - cpu0[i]) * 100000.0 / windowMs);
            disk[i].push_back((double(bytesIn(folders[qsizetype(i)])) - disk0[i]) * 3600000.0 / windowMs /
                              (1024.0 * 1024.0));
        }
    }
    std::vector<Figures> out;
    for (size_t i = 0; i < pids.size(); ++i)
        out.push_back({median(cpu[i]), median(disk[i])});
    return out;
}

void print(const char *what, const Figures &mine, const Figures &peer, const char *peerName)
{
    std::printf(
        "%-40s CPU %6.2f %% of a core   disk %8.0f MB/h   (%s: %6.2f %%, %8.0f MB/h; CPU ratio %.2f)\n", what,
        mine.cpu, mine.mbPerHour, peerName, peer.cpu, peer.mbPerHour,
        peer.cpu > 0 ? mine.cpu / peer.cpu : 0.0);
}

void network(const QString &root, int windowMs)
{
    test::RtspServer server;
    test::RtspServer::Options options;
    options.size = QStringLiteral("1280x720");
    options.fps = 30;
    // A clip served as it is: the server does not encode, so its own load does not pace the camera.
    if (ensureH264Clip())
        options.file = H264Clip;
    if (!server.start(options)) {
        std::printf("network: skipped (%s)\n", qPrintable(server.error()));
        return;
    }
    const NetworkAddress address = NetworkAddress::parse(server.url());
    const QByteArray script = RtspSource::inputScript(address, std::chrono::seconds(10));
    const QString segments = root + QStringLiteral("/net-segments");
    const QString plain = root + QStringLiteral("/net-plain");
    QDir().mkpath(segments);
    QDir().mkpath(plain);
    const QStringList copy{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-an"),
                           QStringLiteral("-c:v"), QStringLiteral("copy")};
    QProcess continuous;
    QProcess manual;
    continuous.start(
        QStringLiteral("ffmpeg"),
        FFmpegProgram::quietStart() + RtspSource::inputArguments() + copy +
            SegmentOutput::arguments(Segments{segments, QStringLiteral("cam"), std::chrono::seconds(600)}));
    manual.start(QStringLiteral("ffmpeg"),
                 FFmpegProgram::quietStart() + RtspSource::inputArguments() + copy +
                     QStringList{QStringLiteral("-f"), QStringLiteral("mp4"), QStringLiteral("-y"),
                                 plain + QStringLiteral("/cam.mp4")});
    if (!continuous.waitForStarted() || !manual.waitForStarted()) {
        std::printf("network: skipped (ffmpeg did not start)\n");
        return;
    }
    continuous.write(script);
    continuous.closeWriteChannel();
    manual.write(script);
    manual.closeWriteChannel();
    // The server prepares its stream for the first reader: both write before anything is measured.
    for (int waited = 0; waited < 60 && (bytesIn(segments) == 0 || bytesIn(plain) == 0); ++waited)
        spin(500);
    if (bytesIn(segments) == 0)
        std::printf("  (nothing written yet: %s)\n", continuous.readAllStandardError().constData());
    const std::vector<Figures> f =
        measure({continuous.processId(), manual.processId()}, {segments, plain}, windowMs);
    print("network camera, copied into segments", f[0], f[1], "plain copy");
    if (f[0].mbPerHour <= 0)
        std::printf("  (nothing written: %s)\n", continuous.readAllStandardError().constData());
    continuous.terminate();
    manual.terminate();
    continuous.waitForFinished(5000);
    manual.waitForFinished(5000);
}

void local(const QString &root, int windowMs)
{
    LoggingService log;
    FFmpegCameraService ffmpeg(&log, LocalSource::create(QStringLiteral("testpattern")));
    ContinuousRecorder recorder(&ffmpeg, &log);
    const QList<CameraDevice> devices = QCoro::waitFor(ffmpeg.enumerateDevices(true));
    if (devices.isEmpty()) {
        std::printf("local: skipped (no test pattern)\n");
        return;
    }
    recorder.setFolder(root + QStringLiteral("/local"));
    recorder.setWanted({devices.first()});
    const QString manualFolder = root + QStringLiteral("/local-manual");
    QDir().mkpath(manualFolder);
    QCoro::waitFor(ffmpeg.startRecording(devices.first(), manualFolder + QStringLiteral("/manual.mp4")));
    spin(3000);
    const qint64 continuous = childWith("segment_format");
    const qint64 manual = childWith("manual.mp4");
    const std::vector<Figures> f =
        measure({continuous, manual}, {recorder.cameraFolder(devices.first()), manualFolder}, windowMs);
    print("local camera (1280x720 30 fps), encoded", f[0], f[1], "manual recording");
    QCoro::waitFor(ffmpeg.stopRecording(devices.first().id));
    QCoro::waitFor(recorder.stopAll());
    QCoro::waitFor(ffmpeg.dispose());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    network(dir.path(), seconds * 1000);
    local(dir.path(), seconds * 1000);
    return 0;
}
