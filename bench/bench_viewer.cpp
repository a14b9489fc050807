// The real app, on an X display, showing N = 1, 4, 9, 16 cameras that the test stand-in for ffmpeg feeds
// with pre-encoded 1280x720 30 fps Motion-JPEG ("-c copy", so ffmpeg itself costs little). The app runs
// with CAMLOOM_FRAME_STATS, which makes it write one line per frame that reached the screen; from those
// lines come the frames shown per second per tile and the delay from the moment a frame's last byte was
// read from the pipe to the buffer swap that showed it.
//
// Each N runs the app twice in the same run: with its automatic choice of renderer, and with
// --renderer gpu (under Xvfb that is OpenGL through Mesa's llvmpipe, a CPU rasteriser; the automatic
// choice takes Qt Quick's software renderer there). The renderer each run drew with comes from the
// statistics file. A further run has 16 cameras active with the first one expanded over the window, so
// that the other fifteen tiles are hidden: it shows what their decoding cost.
//
// The anchor is ffplay on the same clip and the same display, right before the app for each N: ffplay
// decodes every frame at full size and shows one stream in a 1280x720 window. CPU is user + system time
// from /proc/<pid>/stat (the app's threads, children such as ffmpeg excluded), as % of one core.
//
// Ratios: per N and renderer, the app's CPU per camera over ffplay's: the app's window is 1200x800, so
// from four cameras on its tiles are decoded at 1/2 to 1/8 of the clip's size while ffplay decodes at full
// size; that ratio is what a camera costs in the grid, not like for like. Per N, the GPU path's CPU per
// camera over the automatic choice's. The like-for-like ratio runs the app with one camera in a window
// resized to 1280x720 (its tile 1280x720, decoded at full size) against ffplay's 1280x720 window. At the
// end the figures of the automatic choice are held against the goals for a machine without a GPU.
//
// Without $DISPLAY the program runs itself again under xvfb-run.
//
//   bench_viewer [seconds-per-window] [--app PATH] [--counts 1,4,9,16]
//                default 3 s; five windows per run after the warm-up; medians over the windows
#include "viewerruns.h"

#include "camera/capture/mjpegsplitter.h"
#include "items/jpegdecoder.h"
#include "items/picturescaler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

using namespace camloom::bench;

namespace {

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

// The two ways the app draws, each measured in the same run: its automatic choice, and the GPU path
// forced (on a machine without a GPU: OpenGL through Mesa's llvmpipe).
struct RendererRun
{
    const char *label;
    QStringList arguments;
};
const RendererRun Renderers[] = {{"auto", {}},
                                 {"gpu", {QStringLiteral("--renderer"), QStringLiteral("gpu")}}};

struct Row
{
    int n = 0;
    AnchorFigures anchor;
    std::optional<AppFigures> app[2]; // per entry of Renderers
};

void printRow(int n, const char *label, const AppFigures &f, const AnchorFigures &anchor, const QString &load)
{
    std::printf("%3d %-13s %8.1f %7.1f %7.2f%% %7.2f%% %6.3f %6.1fms %6.1fms %6.0f %6.0f  %s\n", n,
                qPrintable(QStringLiteral("%1=%2").arg(QLatin1String(label), f.renderer)), f.fps, f.slowest,
                f.cpuPerCamera, anchor.cpu, f.cpuPerCamera / anchor.cpu, f.delayMedian, f.delayP95, f.rss,
                f.peakRss, qPrintable(load));
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What a tile's picture costs on a decode thread by itself, in this process on the clip's frames: libjpeg
// at each of its scales, and the shrink from that scale to a tile 0.9 times its size (the shrink always
// lies between 0.5 and 1). Compared with the app's CPU per camera, this is the part no drawing can save.
// Back to back, frames cost less than in the app, where a decode thread sleeps between frames; the paced
// column takes one frame each 1/30 s, as one camera gives them, and counts the thread's own CPU time.
void printDecodeCost(const QString &clip)
{
    QFile file(clip);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::vector<QByteArray> frames;
    camloom::MjpegSplitter splitter;
    splitter.feed(file.readAll(), [&](QByteArray &&frame) { frames.push_back(std::move(frame)); });
    if (frames.empty())
        return;
    std::printf("\non one decode thread, by itself (back to back: medians over 5 passes of the clip's %zu "
                "frames;\npaced: one frame each 1/30 s for 2 s, mean thread CPU time):\n",
                frames.size());
    std::printf("%9s %10s %12s %10s %14s %22s\n", "scale", "decoded", "decode", "shrink", "paced, both",
                "per camera at 30 fps");
    for (int reduction : {1, 2, 4, 8}) {
        std::vector<double> decodes, shrinks;
        QImage picture, shrunk;
        QSize size;
        for (int pass = 0; pass < 5; ++pass) {
            QElapsedTimer timer;
            timer.start();
            for (const QByteArray &frame : frames)
                picture = camloom::JpegDecoder::decode(
                    frame, [&](QSize) { return reduction; }, std::move(picture));
            decodes.push_back(double(timer.nsecsElapsed()) / 1e6 / double(frames.size()));
            size = picture.size();
            timer.restart();
            for (size_t i = 0; i < frames.size(); ++i)
                shrunk = camloom::PictureScaler::scale(picture, size * 0.9, std::move(shrunk));
            shrinks.push_back(double(timer.nsecsElapsed()) / 1e6 / double(frames.size()));
        }
        const int pacedFrames = 60;
        double pacedMs = 0;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < pacedFrames; ++i) {
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
            const double start = threadCpuMs();
            picture = camloom::JpegDecoder::decode(
                frames[size_t(i) % frames.size()], [&](QSize) { return reduction; }, std::move(picture));
            shrunk = camloom::PictureScaler::scale(picture, size * 0.9, std::move(shrunk));
            pacedMs += threadCpuMs() - start;
        }
        pacedMs /= pacedFrames;
        const double decode = median(decodes);
        const double shrink = median(shrinks);
        std::printf("%9s %10s %10.3fms %8.3fms %12.3fms %11.1f%% (paced %.1f%%)\n",
                    qPrintable(QStringLiteral("1/%1").arg(reduction)),
                    qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())), decode, shrink,
                    pacedMs, (decode + shrink) * 30 / 10, pacedMs * 30 / 10);
    }
}

// The goals for a machine without a GPU, with the automatic choice.
void printTargets(const std::vector<Row> &rows, const std::optional<AppFigures> &expanded)
{
    std::printf("\ntargets with the automatic choice (medians of this run):\n");
    const auto automatic = [&](int n) -> const AppFigures * {
        for (const Row &row : rows) {
            if (row.n == n && row.app[0])
                return &*row.app[0];
        }
        return nullptr;
    };
    const AppFigures *sixteen = automatic(16);
    if (sixteen)
        std::printf("  every tile at least 29 fps at N = 16: slowest %.1f: %s\n", sixteen->slowest,
                    verdict(sixteen->slowest >= 29));
    for (const Row &row : rows) {
        if (row.n >= 4 && row.app[0])
            std::printf("  CPU per camera at most 6%% at N = %d: %.2f%%: %s\n", row.n,
                        row.app[0]->cpuPerCamera, verdict(row.app[0]->cpuPerCamera <= 6));
    }
    for (const Row &row : rows) {
        if (row.n == 16 && row.app[0])
            std::printf(
                "  CPU per camera at most a tenth of ffplay's at N = 16: %.2f%% against %.2f%% / 10: %s\n",
                row.app[0]->cpuPerCamera, row.anchor.cpu,
                verdict(row.app[0]->cpuPerCamera <= row.anchor.cpu / 10));
    }
    for (const Row &row : rows) {
        if (row.app[0])
            std::printf("  delay p95 under 20 ms at N = %d: %.1f ms: %s\n", row.n, row.app[0]->delayP95,
                        verdict(row.app[0]->delayP95 < 20));
    }
    if (sixteen)
        std::printf("  RSS under 120 MB at N = 16: %.0f MB: %s\n", sixteen->rss, verdict(sixteen->rss < 120));
    if (expanded) {
        const AppFigures *one = automatic(1);
        std::printf(
            "  16 active, one expanded: the app takes %.1f%% of a core, against %.1f%% for N = 1 and %.1f%% "
            "for N = 16\n  (the 15 hidden tiles decode nothing; what it takes over N = 1 is their capture: "
            "reading and splitting the streams)\n",
            expanded->cpu, one ? one->cpu : 0.0, sixteen ? sixteen->cpu : 0.0);
    }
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
    std::printf("%d windows of %.1f s per run after the warm-up; medians over the windows; %ld cores\n",
                Windows, windowMs / 1000.0, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "CPU in %% of one core; anchor: ffplay showing the same clip at full size, just before the app\n");
    std::printf("load average at start: %s\n\n", qPrintable(loadAverage()));
    std::printf(
        "N cameras in the app's 1200x800 window, once with the automatic renderer and once with\n"
        "--renderer gpu; ratio = app CPU per camera / ffplay CPU for one full-size stream (from N = 4 on,\n"
        "the app decodes each tile at 1/2 to 1/8 of the clip's size; not like for like: see below)\n");
    std::printf("%3s %-13s %8s %7s %8s %8s %6s %8s %8s %6s %6s  %s\n", "N", "renderer", "fps/tile", "slowest",
                "CPU/cam", "ffplay", "ratio", "delay50", "delay95", "RSS MB", "peak", "load at start");

    std::vector<Row> rows;
    int failures = 0;
    for (int n : counts) {
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        // A link of the clip's own per N, so leftover ffmpeg processes of this N can be found by name.
        const QString link = dir.filePath(QStringLiteral("clip.mjpeg"));
        QFile::link(clip, link);
        const std::optional<AnchorFigures> anchor = runFfplay(link, windowMs);
        if (!anchor) {
            std::printf("%3d  measurement failed (ffplay)\n", n);
            ++failures;
            continue;
        }
        Row row{n, *anchor, {}};
        for (size_t r = 0; r < std::size(Renderers); ++r) {
            const QString load = loadAverage();
            AppRun run;
            run.cameras = run.shownTiles = n;
            run.arguments = Renderers[r].arguments;
            row.app[r] = runApp(app, link, run, windowMs, dir);
            for (int i = 0; i < 50 && processesMentioning(link) > 0; ++i)
                spin(100);
            if (!row.app[r]) {
                std::printf("%3d %-13s measurement failed\n", n, Renderers[r].label);
                ++failures;
                continue;
            }
            printRow(n, Renderers[r].label, *row.app[r], row.anchor, load);
            if (const int left = processesMentioning(link))
                std::printf("     (%d ffmpeg processes of this N still running)\n", left);
            std::fflush(stdout);
        }
        rows.push_back(row);
    }

    std::printf("\nthe two renderers side by side: ratio = CPU per camera with --renderer gpu / with the\n"
                "automatic choice; the delay split into read->decoded and decoded->shown (medians)\n");
    std::printf("%3s %9s %9s %7s %14s %14s %14s %14s\n", "N", "auto", "gpu", "ratio", "auto decode",
                "auto show", "gpu decode", "gpu show");
    for (const Row &row : rows) {
        if (!row.app[0] || !row.app[1])
            continue;
        const AppFigures &a = *row.app[0];
        const AppFigures &g = *row.app[1];
        std::printf("%3d %8.2f%% %8.2f%% %7.2f %12.1fms %12.1fms %12.1fms %12.1fms\n", row.n, a.cpuPerCamera,
                    g.cpuPerCamera, g.cpuPerCamera / a.cpuPerCamera, a.toDecoded, a.toScreen, g.toDecoded,
                    g.toScreen);
    }

    // Under Xvfb, OpenGL drawing is done by Mesa's llvmpipe threads inside each process; these figures
    // leave them out, which is closer to what the GPU path costs on a machine with a GPU.
    std::printf("\nwithout the software rasterizer threads (llvmpipe): CPU per camera, and ffplay's\n");
    std::printf("%3s %9s %9s %9s %15s\n", "N", "auto", "gpu", "ffplay", "ffplay dropped");
    for (const Row &row : rows) {
        std::printf("%3d %8.2f%% %8.2f%% %8.2f%% %15d\n", row.n,
                    row.app[0] ? row.app[0]->cpuPerCameraWithoutRasterizer : 0.0,
                    row.app[1] ? row.app[1]->cpuPerCameraWithoutRasterizer : 0.0,
                    row.anchor.cpuWithoutRasterizer, row.anchor.dropped);
    }

    // Sixteen cameras active and one of them expanded over the whole window: the other fifteen are hidden
    // and decode nothing, while their captures go on.
    std::optional<AppFigures> expanded;
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("clip.mjpeg"));
        QFile::link(clip, link);
        AppRun run;
        run.cameras = 16;
        run.shownTiles = 1;
        run.expandFirst = true;
        expanded = runApp(app, link, run, windowMs, dir);
        for (int i = 0; i < 50 && processesMentioning(link) > 0; ++i)
            spin(100);
        std::printf("\n16 cameras active, the first expanded (automatic renderer):\n");
        if (expanded) {
            std::printf("  %s: %.1f fps shown, app CPU %.1f%% of a core (%.2f%% per camera), delay p95 %.1f "
                        "ms, RSS %.0f MB\n",
                        qPrintable(expanded->renderer), expanded->fps, expanded->cpu, expanded->cpuPerCamera,
                        expanded->delayP95, expanded->rss);
        } else {
            std::printf("  measurement failed\n");
            ++failures;
        }
    }

    // Like for like: one stream, decoded at full size and shown in a 1280x720 window by both programs.
    std::printf(
        "\nlike for like: the app (automatic renderer) with one camera in a 1280x720 window (one 1280x720\n"
        "tile, decoded at full size) beside ffplay's 1280x720 window on the same clip; ratio = app / "
        "ffplay\n");
    std::printf("%9s %9s %8s %6s %18s %8s %6s\n", "fps", "app CPU", "ffplay", "ratio",
                "without llvmpipe:", "app", "ratio");
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("clip.mjpeg"));
        QFile::link(clip, link);
        const std::optional<AnchorFigures> anchor = runFfplay(link, windowMs);
        QSize shown;
        AppRun run;
        run.windowSize = QSize(1280, 720);
        run.shownSize = &shown;
        const std::optional<AppFigures> figures = runApp(app, link, run, windowMs, dir);
        for (int i = 0; i < 50 && processesMentioning(link) > 0; ++i)
            spin(100);
        if (!anchor || !figures) {
            std::printf("  measurement failed (%s)\n", !anchor ? "ffplay" : "app");
            ++failures;
        } else {
            std::printf(
                "%9.1f %8.2f%% %7.2f%% %6.2f %18s %7.2f%% %6.2f   (ffplay without llvmpipe %.2f%%; %s)\n",
                figures->fps, figures->cpuPerCamera, anchor->cpu, figures->cpuPerCamera / anchor->cpu, "",
                figures->cpuPerCameraWithoutRasterizer,
                figures->cpuPerCameraWithoutRasterizer / anchor->cpuWithoutRasterizer,
                anchor->cpuWithoutRasterizer, qPrintable(figures->renderer));
            std::printf("(the app's window as the X server reported it after the resize: %dx%d)\n",
                        shown.width(), shown.height());
        }
    }
    printDecodeCost(clip);
    printTargets(rows, expanded);
    return failures == 0 ? 0 : 1;
}
