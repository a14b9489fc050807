#pragma once

// The two programs bench_viewer measures: ffplay as the anchor and the real app, each run on the X display
// and measured from outside through /proc, the app also through its frame statistics file.
#include "benchsupport.h"
#include "procstats.h"
#include "settings/storageservice.h"
#include "x11window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace camloom::bench {

// Measuring windows per run, and the wait after every tile showed a frame before they start.
inline constexpr int Windows = 5;
inline constexpr int WarmUpMs = 3000;

struct AnchorFigures
{
    double cpu = 0;
    double cpuWithoutRasterizer = 0;
    int dropped = -1; // frames ffplay dropped during the windows, from its status line
};

// ffplay's status line ends each update with '\r'; "fd=" is the count of frames dropped so far.
inline int droppedSoFar(const QByteArray &status)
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

inline std::optional<AnchorFigures> runFfplay(const QString &clip, int windowMs)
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
    const bool ok = measure(ffplay, Windows, windowMs, windows);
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

inline std::vector<Shown> readStats(const QString &path)
{
    std::vector<Shown> frames;
    for (const QByteArray &line : readProcFile(path).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 4)
            frames.push_back({parts[0], parts[1].toLongLong(), parts[2].toLongLong(), parts[3].toLongLong()});
    }
    return frames;
}

// The renderer the app's window drew with, from the statistics file's "# renderer <API>" line.
inline QString rendererOf(const QString &path)
{
    for (const QByteArray &line : readProcFile(path).split('\n')) {
        if (line.startsWith("# renderer "))
            return QString::fromUtf8(line.mid(11)).trimmed();
    }
    return QStringLiteral("?");
}

struct AppFigures
{
    QString renderer;   // as the app's frame statistics name it
    double fps = 0;     // median over windows of the mean per shown tile
    double slowest = 0; // median over windows of the slowest shown tile
    double cpu = 0;     // whole process, % of one core
    double cpuPerCamera = 0;
    double cpuPerCameraWithoutRasterizer = 0;
    double delayMedian = 0; // ms
    double delayP95 = 0;
    double toDecoded = 0; // ms, median: read to decoded picture at the view, then on to the screen
    double toScreen = 0;
    double rss = 0;
    double peakRss = 0;
};

inline bool writeScenario(const QString &path, const QString &clip, int cameras)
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

// Settings under documents that make the app start with all `cameras` active and the first expanded, as
// the remembered grid of an earlier run (the app's own memory of the grid, keyed by the cameras' stable
// keys).
inline bool rememberExpandedGrid(const QString &documents, int cameras)
{
    QStringList keys;
    for (int i = 0; i < cameras; ++i)
        keys.append(QStringLiteral("avfoundation:Bench Camera %1#1").arg(i + 1));
    camloom::StorageService storage;
    if (!storage.init(documents + QStringLiteral("/Camloom")).ok())
        return false;
    return QCoro::waitFor(storage.setSetting(camloom::SettingKeys::rememberedCameras.name, keys)).ok() &&
           QCoro::waitFor(
               storage.setSetting(camloom::SettingKeys::rememberedExpandedCamera.name, keys.first()))
               .ok();
}

// One run of the app.
struct AppRun
{
    int cameras = 1;            // active cameras
    int shownTiles = 1;         // tiles that can be seen (one when a camera is expanded)
    QStringList arguments;      // --renderer ...
    bool expandFirst = false;   // all cameras active and the first expanded, from remembered settings
    QSize windowSize;           // when valid, the app's window is resized to it before the warm-up
    QSize *shownSize = nullptr; // then receives the size the window had afterwards
};

inline std::optional<AppFigures> runApp(const QString &app, const QString &clip, const AppRun &run,
                                        int windowMs, const QTemporaryDir &dir)
{
    const QString scenario = dir.filePath(QStringLiteral("scenario.txt"));
    const QString stats = dir.filePath(QStringLiteral("frames.txt"));
    if (!writeScenario(scenario, clip, run.cameras))
        return std::nullopt;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh home per run: no settings from an earlier run.
    QDir(dir.filePath(QStringLiteral("run"))).removeRecursively();
    const QString root = dir.filePath(QStringLiteral("run/"));
    for (const char *name : {"home", "config", "data", "cache", "runtime", "documents"}) {
        QDir(root).mkpath(QString::fromLatin1(name));
    }
    QFile::setPermissions(root + QStringLiteral("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (run.expandFirst && !rememberExpandedGrid(root + QStringLiteral("documents"), run.cameras)) {
        std::fprintf(stderr, "could not write the remembered grid\n");
        return std::nullopt;
    }
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("runtime"));
    env.insert(QStringLiteral("CAMLOOM_DOCUMENTS_DIR"), root + QStringLiteral("documents"));
    env.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
    env.insert(QStringLiteral("CAMLOOM_FRAME_STATS"), stats);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The app's own choice, not one left over in the environment.
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("PATH"),
               SourceDir + QStringLiteral("/tests/support/fake-ffmpeg:/usr/bin:/bin"));
    env.insert(QStringLiteral("FAKE_FFMPEG_SCENARIO"), scenario);
    env.insert(QStringLiteral("FAKE_FFMPEG_REAL"), QStringLiteral("/usr/bin/ffmpeg"));
    env.remove(QStringLiteral("FAKE_FFMPEG_CALLS"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")};
    if (!run.expandFirst)
        arguments.prepend(QStringLiteral("--demo"));
    process.start(app, arguments + run.arguments);
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(app));
        return std::nullopt;
    }

    // Warm-up: every tile has shown frames, then a little longer for the decode pool and caches to settle.
    QElapsedTimer waited;
    waited.start();
    bool resized = !run.windowSize.isValid();
    for (;;) {
        if (!resized) {
            const QSize shown = resizeWindowOf(process.processId(), run.windowSize);
            resized = shown.isValid();
            if (run.shownSize)
                *run.shownSize = shown;
        }
        QSet<QByteArray> devices;
        for (const Shown &frame : readStats(stats))
            devices.insert(frame.device);
        if (resized && devices.size() >= run.shownTiles)
            break;
        if (waited.elapsed() > 30000 || process.state() != QProcess::Running) {
            std::fprintf(stderr, "N = %d: only %lld of the tiles showed a frame\n", run.cameras,
                         qlonglong(devices.size()));
            stop(process);
            return std::nullopt;
        }
        spin(200);
    }
    spin(WarmUpMs);

    std::vector<Window> windows;
    const bool ok = measure(process, Windows, windowMs, windows);
    const double peak = rssMegabytes(process.processId(), "VmHWM:");
    spin(300); // the last swaps of the last window reach the file
    const std::vector<Shown> frames = readStats(stats);
    stop(process);
    if (!ok)
        return std::nullopt;

    AppFigures figures;
    figures.renderer = rendererOf(stats);
    QList<QByteArray> devices;
    for (const Shown &frame : frames) {
        if (!devices.contains(frame.device))
            devices.append(frame.device);
    }
    std::vector<double> fps, slowest, cpu, cpuPerCamera, cpuWithoutRasterizer, delayMedian, delayP95,
        toDecoded, toScreen, rss;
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
        fps.push_back(total / run.shownTiles);
        slowest.push_back(devices.size() < run.shownTiles ? 0 : least);
        cpu.push_back(window.cpuPercent);
        cpuPerCamera.push_back(window.cpuPercent / run.cameras);
        cpuWithoutRasterizer.push_back((window.cpuPercent - window.rasterizerPercent) / run.cameras);
        delayMedian.push_back(median(delays));
        delayP95.push_back(percentile(delays, 0.95));
        toDecoded.push_back(median(decodes));
        toScreen.push_back(median(renders));
        rss.push_back(window.rss);
    }
    figures.fps = median(fps);
    figures.slowest = median(slowest);
    figures.cpu = median(cpu);
    figures.cpuPerCamera = median(cpuPerCamera);
    figures.cpuPerCameraWithoutRasterizer = median(cpuWithoutRasterizer);
    figures.delayMedian = median(delayMedian);
    figures.delayP95 = median(delayP95);
    figures.toDecoded = median(toDecoded);
    figures.toScreen = median(toScreen);
    figures.rss = median(rss);
    figures.peakRss = peak;
    return figures;
}

} // namespace camloom::bench
