// The real app, on an X display, showing N = 1, 4, 9, 16 cameras that the test stand-in for ffmpeg feeds
// with pre-encoded 1280x720 30 fps Motion-JPEG ("-c copy", so ffmpeg itself costs little). The app runs
// with CAMLOOM_FRAME_STATS, which makes it write one line per frame that reached the screen; from those
// lines come the frames shown per second per tile and the delay from the moment a frame's last byte was
// read from the pipe to the buffer swap that showed it.
//
// The anchor is ffplay on the same clip and the same display, right before the app for each N: ffplay
// decodes every frame at full size and shows one stream in a 1280x720 window. CPU is user + system time
// from /proc/<pid>/stat (the app's threads, children such as ffmpeg excluded), as % of one core.
//
// Two ratios come out. Per N, the app's CPU per camera over ffplay's: the app's window is 1200x800, so
// from four cameras on its tiles are decoded at 1/2 to 1/8 of the clip's size while ffplay decodes at full
// size; that ratio is what a camera costs in the grid, not like for like. The like-for-like ratio runs the
// app with one camera in a window resized to 1280x720 (its tile 1280x720, decoded at full size) against
// ffplay's 1280x720 window.
//
// Without $DISPLAY the program runs itself again under xvfb-run.
//
//   bench_viewer [seconds-per-window] [--app PATH] [--counts 1,4,9,16]
//                default 3 s; five windows per N after the warm-up; medians over the windows
#include "benchsupport.h"
#include "x11window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using camloom::bench::ensureClip;
using camloom::bench::median;
using camloom::bench::resizeWindowOf;
using camloom::bench::SourceDir;
using camloom::bench::spin;

namespace {

constexpr int Windows = 5;
constexpr int WarmUpMs = 3000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// User + system seconds from a /proc stat line, and the thread or program name in it.
std::optional<double> statSeconds(const QByteArray &stat, QByteArray *name = nullptr)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    if (name)
        *name = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    // Fields 14 and 15 of the line; the list starts at field 3.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct CpuTimes
{
    double total = 0; // the whole process, without its children
    // Mesa's software rasterizer threads ("llvmpipe-N"): drawing that a GPU does on a machine that has one.
    double rasterizer = 0;
};

std::optional<CpuTimes> cpuTimes(qint64 pid)
{
    const std::optional<double> total = statSeconds(readProcFile(QStringLiteral("/proc/%1/stat").arg(pid)));
    if (!total)
        return std::nullopt;
    CpuTimes times{*total, 0};
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QByteArray name;
        const std::optional<double> seconds =
            statSeconds(readProcFile(tasks + QLatin1Char('/') + task + QStringLiteral("/stat")), &name);
        if (seconds && name.startsWith("llvmpipe"))
            times.rasterizer += *seconds;
    }
    return times;
}

double rssMegabytes(qint64 pid, const char *key = "VmRSS:")
{
    for (const QByteArray &line : readProcFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

QString loadAverage()
{
    return QString::fromLatin1(readProcFile(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' '));
}

// Processes whose command line mentions marker (the per-N clip link): ffmpeg children still running.
int processesMentioning(const QString &marker)
{
    int count = 0;
    const QByteArray needle = marker.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (numeric &&
            readProcFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline")).contains(needle))
            ++count;
    }
    return count;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

struct Window
{
    qint64 start = 0;
    qint64 end = 0;
    double cpuPercent = 0; // of one core, whole process
    double rasterizerPercent = 0;
    double rss = 0;
};

// Measures process over Windows windows of windowMs; false if it ended or its CPU could not be read.
bool measure(const QProcess &process, int windowMs, std::vector<Window> &windows)
{
    const qint64 pid = process.processId();
    for (int w = 0; w < Windows; ++w) {
        Window window;
        const std::optional<CpuTimes> before = cpuTimes(pid);
        window.start = nowNs();
        spin(windowMs);
        window.end = nowNs();
        const std::optional<CpuTimes> after = cpuTimes(pid);
        if (!before || !after || process.state() != QProcess::Running)
            return false;
        const double seconds = double(window.end - window.start) / 1e9;
        window.cpuPercent = (after->total - before->total) / seconds * 100.0;
        window.rasterizerPercent = (after->rasterizer - before->rasterizer) / seconds * 100.0;
        window.rss = rssMegabytes(pid);
        windows.push_back(window);
    }
    return true;
}

struct AnchorFigures
{
    double cpu = 0;
    double cpuWithoutRasterizer = 0;
    int dropped = -1; // frames ffplay dropped during the windows, from its status line
};

// ffplay's status line ends each update with '\r'; "fd=" is the count of frames dropped so far.
int droppedSoFar(const QByteArray &status)
{
    static const QRegularExpression fd(QStringLiteral("fd=\\s*(\\d+)"));
    const QList<QByteArray> lines = status.split('\r');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QRegularExpressionMatch match = fd.match(QString::fromLatin1(*line));
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

std::optional<AnchorFigures> runFfplay(const QString &clip, int windowMs)
{
    QProcess ffplay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("x11"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    ffplay.setProcessEnvironment(env);
    ffplay.start(QStringLiteral("ffplay"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-stats"), QStringLiteral("-an"), QStringLiteral("-loop"),
                  QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("mjpeg"),
                  QStringLiteral("-framerate"), QStringLiteral("30"), clip});
    if (!ffplay.waitForStarted(5000))
        return std::nullopt;
    spin(WarmUpMs);
    QByteArray status = ffplay.readAllStandardError();
    const int droppedBefore = droppedSoFar(status);
    std::vector<Window> windows;
    const bool ok = measure(ffplay, windowMs, windows);
    status += ffplay.readAllStandardError();
    const int droppedAfter = droppedSoFar(status);
    stop(ffplay);
    if (!ok)
        return std::nullopt;
    std::vector<double> cpu, withoutRasterizer;
    for (const Window &window : windows) {
        cpu.push_back(window.cpuPercent);
        withoutRasterizer.push_back(window.cpuPercent - window.rasterizerPercent);
    }
    AnchorFigures figures;
    figures.cpu = median(cpu);
    figures.cpuWithoutRasterizer = median(withoutRasterizer);
    if (droppedBefore >= 0 && droppedAfter >= 0)
        figures.dropped = droppedAfter - droppedBefore;
    return figures;
}

struct Shown
{
    QByteArray device;
    qint64 read = 0;
    qint64 decoded = 0;
    qint64 shown = 0;
};

std::vector<Shown> readStats(const QString &path)
{
    std::vector<Shown> frames;
    for (const QByteArray &line : readProcFile(path).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 4)
            frames.push_back({parts[0], parts[1].toLongLong(), parts[2].toLongLong(), parts[3].toLongLong()});
    }
    return frames;
}

struct AppFigures
{
    double fps = 0;     // median over windows of the mean per tile
    double slowest = 0; // median over windows of the slowest tile
    double cpuPerCamera = 0;
    double cpuPerCameraWithoutRasterizer = 0;
    double delayMedian = 0; // ms
    double delayP95 = 0;
    double toDecoded = 0; // ms, median: read to decoded picture at the view, then on to the screen
    double toScreen = 0;
    double rss = 0;
    double peakRss = 0;
};

bool writeScenario(const QString &path, const QString &clip, int cameras)
{
    QByteArray text = "preencoded: " + clip.toUtf8() + "\n---\n";
    const QByteArray prefix = "[AVFoundation indev @ 0x7f8b5a704a40] ";
    text += prefix + "AVFoundation video devices:\n";
    for (int i = 0; i < cameras; ++i)
        text += prefix + "[" + QByteArray::number(i) + "] Bench Camera " + QByteArray::number(i + 1) + "\n";
    text += prefix + "AVFoundation audio devices:\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// windowSize: when valid, the app's window is resized to it before the warm-up; shownSize then receives
// the size the window had afterwards.
std::optional<AppFigures> runApp(const QString &app, const QString &clip, int cameras, int windowMs,
                                 const QTemporaryDir &dir, QSize windowSize = {}, QSize *shownSize = nullptr)
{
    const QString scenario = dir.filePath(QStringLiteral("scenario.txt"));
    const QString stats = dir.filePath(QStringLiteral("frames.txt"));
    if (!writeScenario(scenario, clip, cameras))
        return std::nullopt;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"home", "config", "data", "cache", "runtime", "documents"}) {
        QDir(dir.path()).mkpath(QString::fromLatin1(name));
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("CAMLOOM_DOCUMENTS_DIR"), dir.filePath(QStringLiteral("documents")));
    env.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
    env.insert(QStringLiteral("CAMLOOM_FRAME_STATS"), stats);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATH"),
               SourceDir + QStringLiteral("/tests/support/fake-ffmpeg:/usr/bin:/bin"));
    env.insert(QStringLiteral("FAKE_FFMPEG_SCENARIO"), scenario);
    env.insert(QStringLiteral("FAKE_FFMPEG_REAL"), QStringLiteral("/usr/bin/ffmpeg"));
    env.remove(QStringLiteral("FAKE_FFMPEG_CALLS"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(
        app, {QStringLiteral("--demo"), QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")});
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(app));
        return std::nullopt;
    }

    // Warm-up: every tile has shown frames, then a little longer for the decode pool and caches to settle.
    QElapsedTimer waited;
    waited.start();
    bool resized = !windowSize.isValid();
    for (;;) {
        if (!resized) {
            const QSize shown = resizeWindowOf(process.processId(), windowSize);
            resized = shown.isValid();
            if (shownSize)
                *shownSize = shown;
        }
        QSet<QByteArray> devices;
        for (const Shown &frame : readStats(stats))
            devices.insert(frame.device);
        if (resized && devices.size() >= cameras)
            break;
        if (waited.elapsed() > 30000 || process.state() != QProcess::Running) {
            std::fprintf(stderr, "N = %d: only %lld of the tiles showed a frame\n", cameras,
                         qlonglong(devices.size()));
            stop(process);
            return std::nullopt;
        }
        spin(200);
    }
    spin(WarmUpMs);

    std::vector<Window> windows;
    const bool ok = measure(process, windowMs, windows);
    const double peak = rssMegabytes(process.processId(), "VmHWM:");
    spin(300); // the last swaps of the last window reach the file
    const std::vector<Shown> frames = readStats(stats);
    stop(process);
    if (!ok)
        return std::nullopt;

    QList<QByteArray> devices;
    for (const Shown &frame : frames) {
        if (!devices.contains(frame.device))
            devices.append(frame.device);
    }
    std::vector<double> fps, slowest, cpu, cpuWithoutRasterizer, delayMedian, delayP95, toDecoded, toScreen,
        rss;
    for (const Window &window : windows) {
        QHash<QByteArray, int> counts;
        std::vector<double> delays, decodes, renders;
        for (const Shown &frame : frames) {
            if (frame.shown >= window.start && frame.shown < window.end) {
                ++counts[frame.device];
                delays.push_back(double(frame.shown - frame.read) / 1e6);
                decodes.push_back(double(frame.decoded - frame.read) / 1e6);
                renders.push_back(double(frame.shown - frame.decoded) / 1e6);
            }
        }
        const double seconds = double(window.end - window.start) / 1e9;
        double total = 0;
        double least = 1e9;
        for (const QByteArray &device : devices) {
            const double rate = counts.value(device) / seconds;
            total += rate;
            least = std::min(least, rate);
        }
        fps.push_back(total / cameras);
        slowest.push_back(devices.size() < cameras ? 0 : least);
        cpu.push_back(window.cpuPercent / cameras);
        cpuWithoutRasterizer.push_back((window.cpuPercent - window.rasterizerPercent) / cameras);
        delayMedian.push_back(median(delays));
        delayP95.push_back(percentile(delays, 0.95));
        toDecoded.push_back(median(decodes));
        toScreen.push_back(median(renders));
        rss.push_back(window.rss);
    }
    AppFigures figures;
    figures.fps = median(fps);
    figures.slowest = median(slowest);
    figures.cpuPerCamera = median(cpu);
    figures.cpuPerCameraWithoutRasterizer = median(cpuWithoutRasterizer);
    figures.delayMedian = median(delayMedian);
    figures.delayP95 = median(delayP95);
    figures.toDecoded = median(toDecoded);
    figures.toScreen = median(toScreen);
    figures.rss = median(rss);
    figures.peakRss = peak;
    return figures;
}

std::vector<int> parseCounts(const QString &text)
{
    std::vector<int> counts;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int n = part.toInt();
        if (n > 0)
            counts.push_back(n);
    }
    return counts;
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef Q_OS_LINUX
    // CPU and memory come from /proc, and the display from Xvfb.
    std::printf("bench_viewer: Linux only, skipped\n");
    return 0;
#endif
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // A screen large enough for the 1200x800 window and ffplay's 1280x720 one.
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                                 const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1920x1080x24 -nolisten tcp")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::fprintf(stderr, "no $DISPLAY and no xvfb-run\n");
        return 1;
    }

    QCoreApplication application(argc, argv);
    int windowMs = 3000;
    QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/host/camloom");
    std::vector<int> counts{1, 4, 9, 16};
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--app") && i + 1 < arguments.size())
            app = arguments[++i];
        else if (arguments[i] == QLatin1String("--counts") && i + 1 < arguments.size())
            counts = parseCounts(arguments[++i]);
        else if (arguments[i].toDouble() > 0)
            windowMs = int(arguments[i].toDouble() * 1000);
    }
    if (!QFileInfo(app).isExecutable()) {
        std::fprintf(stderr, "no app at %s (build the camloom target, or pass --app PATH)\n",
                     qPrintable(app));
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ffplay")).isEmpty()) {
        std::fprintf(stderr, "ffplay is missing (Debian: apt-get install ffmpeg)\n");
        return 1;
    }
    const QString clip = ensureClip(QDir::tempPath() + QStringLiteral("/camloom-bench-720p30-10s.mjpeg"));
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the pre-encoded clip\n");
        return 1;
    }

    std::printf("real app on display %s, cameras fed pre-encoded 1280x720 30 fps MJPEG (%.0f KB/frame)\n",
                qgetenv("DISPLAY").constData(), double(QFileInfo(clip).size()) / 300 / 1e3);
    std::printf("%d windows of %.1f s per N after the warm-up; medians over the windows; %ld cores\n",
                Windows, windowMs / 1000.0, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "CPU in %% of one core; anchor: ffplay showing the same clip at full size, just before the app\n");
    std::printf("load average at start: %s\n\n", qPrintable(loadAverage()));
    std::printf(
        "N cameras in the app's 1200x800 window; ratio = app CPU per camera / ffplay CPU for one\n"
        "full-size stream (from N = 4 on, the app decodes each tile at 1/2 to 1/8 of the clip's size;\n"
        "not like for like: see the last table)\n");
    std::printf("%3s %9s %8s %9s %8s %6s %8s %8s %7s %7s  %s\n", "N", "fps/tile", "slowest", "CPU/cam",
                "ffplay", "ratio", "delay50", "delay95", "RSS MB", "peak", "load at N start");

    struct Row
    {
        int n;
        AnchorFigures anchor;
        AppFigures app;
    };
    std::vector<Row> rows;
    int failures = 0;
    for (int n : counts) {
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        // A link of the clip's own per N, so leftover ffmpeg processes of this N can be found by name.
        const QString link = dir.filePath(QStringLiteral("clip.mjpeg"));
        QFile::link(clip, link);
        const QString load = loadAverage();
        const std::optional<AnchorFigures> anchor = runFfplay(link, windowMs);
        const std::optional<AppFigures> figures = runApp(app, link, n, windowMs, dir);
        for (int i = 0; i < 50 && processesMentioning(link) > 0; ++i)
            spin(100);
        if (!anchor || !figures) {
            std::printf("%3d  measurement failed (%s)\n", n, !anchor ? "ffplay" : "app");
            ++failures;
            continue;
        }
        rows.push_back({n, *anchor, *figures});
        std::printf("%3d %9.1f %8.1f %8.2f%% %7.2f%% %6.2f %6.1fms %6.1fms %7.0f %7.0f  %s\n", n,
                    figures->fps, figures->slowest, figures->cpuPerCamera, anchor->cpu,
                    figures->cpuPerCamera / anchor->cpu, figures->delayMedian, figures->delayP95,
                    figures->rss, figures->peakRss, qPrintable(load));
        if (const int left = processesMentioning(link))
            std::printf("     (%d ffmpeg processes of this N still running)\n", left);
        std::fflush(stdout);
    }

    // Under Xvfb the drawing itself is done by Mesa's llvmpipe threads inside each process; these figures
    // leave them out, which is closer to what the two programs cost on a machine with a GPU.
    std::printf("\nwithout the software rasterizer threads (llvmpipe), and where the delay goes (medians);\n"
                "ratio as above: app CPU per camera in the grid / ffplay CPU for one full-size stream\n");
    std::printf("%3s %9s %8s %6s %14s %14s %15s\n", "N", "CPU/cam", "ffplay", "ratio", "read->decoded",
                "decoded->shown", "ffplay dropped");
    for (const Row &row : rows) {
        std::printf("%3d %8.2f%% %7.2f%% %6.2f %12.1fms %12.1fms %15d\n", row.n,
                    row.app.cpuPerCameraWithoutRasterizer, row.anchor.cpuWithoutRasterizer,
                    row.app.cpuPerCameraWithoutRasterizer / row.anchor.cpuWithoutRasterizer,
                    row.app.toDecoded, row.app.toScreen, row.anchor.dropped);
    }

    // Like for like: one stream, decoded at full size and shown in a 1280x720 window by both programs.
    std::printf(
        "\nlike for like: the app with one camera in a 1280x720 window (one 1280x720 tile, decoded at\n"
        "full size) beside ffplay's 1280x720 window on the same clip; ratio = app CPU / ffplay CPU\n");
    std::printf("%9s %9s %8s %6s %18s %8s %6s\n", "fps", "app CPU", "ffplay", "ratio",
                "without llvmpipe:", "app", "ratio");
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("clip.mjpeg"));
        QFile::link(clip, link);
        const std::optional<AnchorFigures> anchor = runFfplay(link, windowMs);
        QSize shown;
        const std::optional<AppFigures> figures =
            runApp(app, link, 1, windowMs, dir, QSize(1280, 720), &shown);
        for (int i = 0; i < 50 && processesMentioning(link) > 0; ++i)
            spin(100);
        if (!anchor || !figures) {
            std::printf("  measurement failed (%s)\n", !anchor ? "ffplay" : "app");
            ++failures;
        } else {
            std::printf("%9.1f %8.2f%% %7.2f%% %6.2f %18s %7.2f%% %6.2f   (ffplay without llvmpipe %.2f%%)\n",
                        figures->fps, figures->cpuPerCamera, anchor->cpu, figures->cpuPerCamera / anchor->cpu,
                        "", figures->cpuPerCameraWithoutRasterizer,
                        figures->cpuPerCameraWithoutRasterizer / anchor->cpuWithoutRasterizer,
                        anchor->cpuWithoutRasterizer);
            std::printf("(the app's window as the X server reported it after the resize: %dx%d)\n",
                        shown.width(), shown.height());
        }
    }
    return failures == 0 ? 0 : 1;
}
