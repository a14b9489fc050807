// N network cameras (N = 1, 4, 9) read by the app, beside ffplay showing the same streams:
//   RTSP: 1280x720 30 fps H.264 from the tests' GStreamer RTSP server, which serves a pre-encoded clip as
//         it is (so the server costs almost nothing).
//   HTTP: 1280x720 30 fps Motion-JPEG, multipart, one `ffmpeg -listen 1` server per camera (-c copy); the
//         app reads it itself and passes the pictures through.
// Each picture is decoded as a tile of a 3x3 grid decodes it (scaled to 640x360 on a thread pool, the newest
// picture winning when the decoder is busy), so both sides decode what they show. Per N: pictures per
// second per camera stream and per tile (medians over the windows; the slowest tile), CPU per camera of the
// app, its ffmpeg children and their guards (user + system), CPU per camera of N ffplay processes (SDL's
// dummy video driver: decoded and converted for display, not drawn), and their ratio.
//
//                                       default 3, 1,4,9; three windows per N, 3 s after the last camera's
//                                       first picture
//   RTSP small: the same cameras, each with a 640x360 small stream that the app's tiles show, against
//         ffplay decoding the main streams (what a viewer without small streams pays).
// An RTSP camera's stream is decoded once, by the app's decoder child, to pictures of the tile's size: the
// tile takes them as they are. "sent->tile" is the time from the RTSP server sending a key frame to the tile
// taking the picture made from it, after the warm-up, p50 and p95 (the clips have a key frame every 30
// pictures and a white square in their top left corner on those pictures only, so a key frame's picture is
// known by what it shows, whatever pictures were dropped before it; the server notes when it sends each key
// frame). "read->tile": the same from the app reading the key frame's first bytes off the camera's reader,
// for streams whose packets pass through the app (a small stream's do not). "first picture": the time from
// starting the captures to the last camera's first picture. BENCH_LOG=1 prints the app's log after each N.
//
//   bench_netcam [seconds-per-window] [N,N,...] [rtsp|http|small|all]   (default: all)
#include "../tests/support/rtspserver.h"
#include "app/appcontainer.h"
#include "benchsupport.h"
#include "camera/capture/framestream.h"
#include "camera/device/cameradevice.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/network/networkcamerastore.h"
#include "log/loggingservice.h"
#include "settings/storageservice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace camloom;
using camloom::bench::median;
using camloom::bench::spin;

namespace {

constexpr int Windows = 3;
const QString H264Clip = QStringLiteral("/tmp/camloom-bench-h264-720p30-40s-marked.mkv");
const QString SmallClip = QStringLiteral("/tmp/camloom-bench-h264-360p30-40s-marked.mkv");
// A key frame every KeyInterval pictures, no B-frames: the n-th picture decoded is the n-th sent.
constexpr int KeyInterval = 30;

// User + system seconds of a running process and of the children it has waited for (a guard shell's
// short-lived helpers), from /proc/<pid>/stat; 0 when it is gone.
double processCpu(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() +
                  fields[14].toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool ensureH264Clip(const QString &path, const QString &size)
{
    if (QFileInfo(path).size() > 0)
        return true;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            QStringLiteral("testsrc2=size=%1:rate=30,"
                                                           "drawbox=x=0:y=0:w=64:h=64:color=black:t=fill,"
                                                           "drawbox=x=0:y=0:w=64:h=64:color=white:t=fill:"
                                                           "enable='eq(mod(n,%2),0)'")
                                                .arg(size)
                                                .arg(KeyInterval),
                                            "-t",
                                            "40",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-tune",
                                            "zerolatency",
                                            "-g",
                                            QString::number(KeyInterval),
                                            "-x264-params",
                                            "scenecut=0",
                                            "-bf",
                                            "0",
                                            "-pix_fmt",
                                            "yuv420p",
                                            path});
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
}

enum class Kind { Rtsp, Http, Small };

// The cameras' sources for one N: an RTSP server with N paths (and N small ones), or N HTTP servers.
struct Sources
{
    std::unique_ptr<test::RtspServer> rtsp;
    std::vector<std::unique_ptr<QProcess>> http;
    QStringList addresses;
    QTemporaryDir folder;
    QString keyTimes; // the RTSP server's note of when it sent each key frame

    QStringList smallAddresses;

    static std::unique_ptr<Sources> start(Kind kind, int n, const QString &mjpegClip)
    {
        auto sources = std::make_unique<Sources>();
        if (kind != Kind::Http) {
            sources->rtsp = std::make_unique<test::RtspServer>();
            test::RtspServer::Options options;
            options.file = H264Clip;
            options.streams = n;
            sources->keyTimes = sources->folder.filePath(QStringLiteral("key-times"));
            options.keyTimesFile = sources->keyTimes;
            if (kind == Kind::Small)
                options.smallFile = SmallClip;
            if (!sources->rtsp->start(options)) {
                std::fprintf(stderr, "RTSP server: %s\n", qPrintable(sources->rtsp->error()));
                return nullptr;
            }
            for (int i = 1; i <= n; ++i) {
                sources->addresses << sources->rtsp->url({}, QStringLiteral("/cam%1").arg(i));
                if (kind == Kind::Small)
                    sources->smallAddresses << sources->rtsp->url({}, QStringLiteral("/small%1").arg(i));
            }
            return sources;
        }
        for (int i = 0; i < n; ++i) {
            const QString url = QStringLiteral("http://127.0.0.1:%1/stream").arg(freePort());
            auto server = std::make_unique<QProcess>();
            server->start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                                     "-loglevel",
                                                     "quiet",
                                                     "-re",
                                                     "-stream_loop",
                                                     "-1",
                                                     "-framerate",
                                                     "30",
                                                     "-f",
                                                     "mjpeg",
                                                     "-i",
                                                     mjpegClip,
                                                     "-c",
                                                     "copy",
                                                     "-f",
                                                     "mpjpeg",
                                                     "-content_type",
                                                     "multipart/x-mixed-replace;boundary=ffmpeg",
                                                     "-listen",
                                                     "1",
                                                     url});
            server->waitForStarted();
            sources->http.push_back(std::move(server));
            sources->addresses << url;
        }
        spin(500); // until they listen
        return sources;
    }
    ~Sources()
    {
        for (auto &server : http) {
            server->kill();
            server->waitForFinished();
        }
    }
};

struct Measured
{
    double streamFps = 0;
    double tileFps = 0;
    double slowestTile = 0;
    double cpuPerCamera = 0;  // share of one core
    double selfPerCamera = 0; // the app's own process alone
    double delayP50 = 0;      // ms from a key frame's first bytes read to a tile taking its picture
    double delayP95 = 0;
    double sentP50 = 0; // ms from the server sending a key frame to a tile taking its picture
    double sentP95 = 0;
    double lastFirstPicture = 0; // s from starting the captures to the last camera's first picture; -1: never
};

// Every ffmpeg below this one that the app started (they all read or write a pipe), and whatever runs below
// them (the guard that ends each with the app), by /proc: not the benchmark's own servers.
QList<qint64> descendants()
{
    QHash<qint64, qint64> parents;
    QSet<qint64> ours;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool number = false;
        const qint64 pid = it.nextFileInfo().fileName().toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(pid, fields[1].toLongLong());
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("pipe:"))
            ours.insert(pid);
    }
    QList<qint64> found;
    QList<qint64> pending{QCoreApplication::applicationPid()};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeLast();
        for (auto p = parents.cbegin(); p != parents.cend(); ++p) {
            if (p.value() == parent) {
                if (ours.contains(p.key()) || found.contains(parent))
                    found << p.key();
                pending << p.key();
            }
        }
    }
    return found;
}

// A tile's decoder: the newest picture, scaled while it is decoded; one at a time per tile. A decoded
// picture made for the tile's size is shown as it comes.
struct TileDecoder : QObject
{
    std::atomic<bool> busy{false};
    std::atomic<qint64> decoded{0};
    qint64 received = 0;
    std::vector<double> delaysMs; // key frame read to shown
    std::vector<qint64> markedNs; // when each key frame's picture was shown
    QMutex delayLock;
    qint64 firstNs = 0;        // when the first picture came
    std::vector<qint64> keyNs; // when each key frame's first bytes were read
    bool measuring = false;    // past the warm-up

    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // As a tile does: turned into RGB on a worker thread (and scaled when not made for the tile), the newest
    // only.
    void offerPicture(const Picture &picture)
    {
        ++received;
        const qint64 arrived = nowNs();
        if (firstNs == 0)
            firstNs = arrived;
        if (busy.exchange(true))
            return;
        const bool mark = measuring && picture.luma()[8 * picture.width() + 8] > 200;
        const qint64 key = keyNs.empty() ? 0 : keyNs.back();
        QThreadPool::globalInstance()->start([this, picture, mark, key] {
            QImage image = picture.toImage();
            if (image.size() != QSize(640, 360))
                image = image.scaled(640, 360);
            ++decoded;
            // A key frame's picture is of the last key frame read: the next comes a second later, far
            // beyond the delay measured.
            if (mark) {
                const qint64 shown = nowNs();
                QMutexLocker lock(&delayLock);
                markedNs.push_back(shown);
                if (key > 0)
                    delaysMs.push_back(double(shown - key) / 1e6);
            }
            busy = false;
        });
    }

    void offer(const QByteArray &jpeg)
    {
        ++received;
        if (firstNs == 0)
            firstNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        if (busy.exchange(true))
            return;
        QThreadPool::globalInstance()->start([this, jpeg] {
            QBuffer buffer;
            buffer.setData(jpeg);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            reader.setScaledSize(QSize(640, 360));
            if (!reader.read().isNull())
                ++decoded;
            busy = false;
        });
    }
};

// p50 and p95 of sorted delays.
std::pair<double, double> percentiles(std::vector<double> delays)
{
    if (delays.empty())
        return {0, 0};
    std::sort(delays.begin(), delays.end());
    return {delays[delays.size() / 2], delays[std::min(delays.size() - 1, delays.size() * 95 / 100)]};
}

// From the server's note of when it sent each path's key frames to the tiles showing their pictures: each
// picture against the last key frame sent before it (the next is a second later).
std::vector<double> sentToShown(const QString &keyTimes, const QStringList &paths,
                                const std::vector<std::vector<qint64>> &shown)
{
    QHash<QString, std::vector<qint64>> sent;
    QFile file(keyTimes);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 2)
                sent[QString::fromUtf8(fields[0])].push_back(fields[1].toLongLong());
        }
    }
    std::vector<double> delays;
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::vector<qint64> &times = sent[paths.value(int(i))];
        for (const qint64 at : shown[i]) {
            const auto after = std::upper_bound(times.begin(), times.end(), at);
            if (after != times.begin() && at - *(after - 1) < 900'000'000)
                delays.push_back(double(at - *(after - 1)) / 1e6);
        }
    }
    return delays;
}

// The app: its own home, the cameras added and their streams watched as tiles watch them.
Measured measureApp(const QStringList &addresses, const QStringList &smallAddresses, const QString &keyTimes,
                    int windowMs)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("CAMLOOM_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toLocal8Bit());
    AppOptions options;
    options.captureBackend = QStringLiteral("testpattern");
    AppContainer app(options);
    if (!app.storage()->init().ok())
        return {};
    QStringList ids;
    for (int i = 0; i < addresses.size(); ++i)
        ids << QCoro::waitFor(app.networkCameras()->add(QStringLiteral("Camera %1").arg(i + 1), addresses[i],
                                                        smallAddresses.value(i)))
                   .id;
    std::vector<TileDecoder> tiles(size_t(ids.size()));
    const qint64 startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    for (const CameraDevice &device : app.networkCameras()->devices()) {
        // As a grid tile asks: the small stream where the camera has one.
        FrameStream *stream = app.ffmpeg()->startTileCapture(device);
        TileDecoder *tile = &tiles[size_t(ids.indexOf(device.id))];
        // A tile of a 3x3 grid: its pixels are what a decoded camera is decoded for.
        stream->setPictureSize(tile, QSize(640, 360));
        QObject::connect(stream, &FrameStream::frameReady, stream,
                         [tile](const QByteArray &jpeg) { tile->offer(jpeg); });
        QObject::connect(stream, &FrameStream::pictureReady, stream,
                         [tile](const Picture &picture) { tile->offerPicture(picture); });
        QObject::connect(stream, &FrameStream::packetsReady, stream,
                         [tile](const QByteArray &, bool keyFrame) {
                             if (keyFrame)
                                 tile->keyNs.push_back(TileDecoder::nowNs());
                         });
    }
    // The warm-up counts from the last camera's first picture: on a loaded machine nine cameras take a
    // while to connect, and a window that sees none of them running says nothing about the pipeline.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 &&
           std::any_of(tiles.begin(), tiles.end(), [](const TileDecoder &t) { return t.received == 0; }))
        spin(100);
    spin(3000);
    for (TileDecoder &tile : tiles)
        tile.measuring = true;
    std::vector<double> streamFps;
    std::vector<double> tileFps;
    std::vector<double> slowest;
    std::vector<double> cpu;
    std::vector<double> selfCpu;
    for (int w = 0; w < Windows; ++w) {
        const QList<qint64> below = descendants();
        const auto children = [&] {
            double sum = 0;
            for (const qint64 pid : below)
                sum += processCpu(pid);
            return sum;
        };
        std::vector<qint64> received;
        std::vector<qint64> decoded;
        for (const TileDecoder &tile : tiles) {
            received.push_back(tile.received);
            decoded.push_back(tile.decoded);
        }
        const double selfBefore = bench::selfCpuSeconds();
        const double cpuBefore = selfBefore + children();
        QElapsedTimer clock;
        clock.start();
        spin(windowMs);
        const double seconds = double(clock.elapsed()) / 1000;
        const double selfAfter = bench::selfCpuSeconds();
        const double used = selfAfter + children() - cpuBefore;
        selfCpu.push_back((selfAfter - selfBefore) / seconds / double(ids.size()));
        std::vector<double> streamRates;
        std::vector<double> tileRates;
        for (size_t i = 0; i < tiles.size(); ++i) {
            streamRates.push_back(double(tiles[i].received - received[i]) / seconds);
            tileRates.push_back(double(tiles[i].decoded - decoded[i]) / seconds);
        }
        streamFps.push_back(median(streamRates));
        tileFps.push_back(median(tileRates));
        slowest.push_back(*std::min_element(tileRates.begin(), tileRates.end()));
        cpu.push_back(used / seconds / double(ids.size()));
    }
    if (qEnvironmentVariableIsSet("BENCH_LOG")) {
        for (const auto &entry : app.logging()->entries())
            std::fprintf(stderr, "%s\n", qPrintable(entry.toString()));
    }
    std::vector<double> delays;
    std::vector<std::vector<qint64>> marked;
    for (TileDecoder &tile : tiles) {
        QMutexLocker lock(&tile.delayLock);
        delays.insert(delays.end(), tile.delaysMs.begin(), tile.delaysMs.end());
        marked.push_back(tile.markedNs);
    }
    // What each tile shows: the small stream where there is one.
    QStringList paths;
    for (const QString &address : smallAddresses.isEmpty() ? addresses : smallAddresses)
        paths << QUrl(address).path();
    Measured measured{median(streamFps), median(tileFps), median(slowest), median(cpu), median(selfCpu)};
    std::tie(measured.delayP50, measured.delayP95) = percentiles(delays);
    std::tie(measured.sentP50, measured.sentP95) = percentiles(sentToShown(keyTimes, paths, marked));
    for (const TileDecoder &tile : tiles) {
        if (tile.firstNs > 0)
            measured.lastFirstPicture =
                std::max(measured.lastFirstPicture, double(tile.firstNs - startedNs) / 1e9);
        else
            measured.lastFirstPicture = -1;
    }
    for (const QString &id : ids)
        QCoro::waitFor(app.ffmpeg()->stopCapture(id));
    app.ffmpeg()->shutdown();
    QThreadPool::globalInstance()->waitForDone();
    return measured;
}

// ffplay showing each stream, on SDL's dummy video driver.
double measureFfplay(const QStringList &addresses, bool isRtsp, int windowMs)
{
    std::vector<std::unique_ptr<QProcess>> players;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    for (const QString &address : addresses) {
        auto player = std::make_unique<QProcess>();
        player->setProcessEnvironment(environment);
        QStringList arguments{"-hide_banner", "-loglevel", "quiet", "-an"};
        if (isRtsp)
            arguments << "-rtsp_transport"
                      << "tcp";
        player->start(QStringLiteral("ffplay"), arguments << "-i" << address);
        players.push_back(std::move(player));
    }
    spin(3000);
    std::vector<double> cpu;
    const auto total = [&] {
        double sum = 0;
        for (const auto &player : players)
            sum += processCpu(player->processId());
        return sum;
    };
    for (int w = 0; w < Windows; ++w) {
        const double before = total();
        QElapsedTimer clock;
        clock.start();
        spin(windowMs);
        cpu.push_back((total() - before) / (double(clock.elapsed()) / 1000) / double(players.size()));
    }
    for (auto &player : players) {
        player->kill();
        player->waitForFinished();
    }
    return median(cpu);
}

QString delayText(double p50, double p95)
{
    return p50 > 0 ? QStringLiteral("%1/%2").arg(p50, 0, 'f', 1).arg(p95, 0, 'f', 1) : QStringLiteral("-");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int windowMs = argc > 1 ? int(QByteArray(argv[1]).toDouble() * 1000) : 3000;
    // bench_netcam [seconds] [counts, e.g. 1,4,9] [rtsp|http|small|all]
    QList<int> counts{1, 4, 9};
    if (argc > 2) {
        counts.clear();
        for (const QByteArray &n : QByteArray(argv[2]).split(','))
            counts << n.toInt();
    }
    const QByteArray which = argc > 3 ? QByteArray(argv[3]) : QByteArrayLiteral("all");
    const QString mjpegClip =
        bench::ensureClip(QDir::tempPath() + QStringLiteral("/camloom-bench-720p30-10s.mjpeg"));
    if (mjpegClip.isEmpty() || !ensureH264Clip(H264Clip, QStringLiteral("1280x720")) ||
        !ensureH264Clip(SmallClip, QStringLiteral("640x360"))) {
        std::fprintf(stderr, "could not make the benchmark clips\n");
        return 1;
    }
    std::printf("1280x720 30 fps; %d windows of %.1f s per N after a 3 s warm-up; medians over the windows\n",
                Windows, windowMs / 1000.0);
    std::printf("CPU: share of one core per camera (app = this process, its ffmpeg children and their "
                "guards); ffplay "
                "always decodes the 1280x720 streams\n\n");
    std::printf("%-10s %3s  %10s  %9s  %12s  %9s  %11s  %7s  %14s  %14s  %9s  %s\n", "source", "N",
                "fps/stream", "fps/tile", "slowest tile", "app CPU", "ffplay CPU", "ratio",
                "sent->tile p50/p95 ms", "read->tile p50/p95 ms", "app alone",
                "first picture (last camera) s");
    const QList<std::pair<Kind, const char *>> kinds{
        {Kind::Rtsp, "rtsp"}, {Kind::Small, "small"}, {Kind::Http, "http"}};
    for (const auto &[kind, name] : kinds) {
        if (which != "all" && which != name)
            continue;
        for (const int n : counts) {
            Measured ours;
            {
                const std::unique_ptr<Sources> sources = Sources::start(kind, n, mjpegClip);
                if (!sources)
                    return 1;
                ours = measureApp(sources->addresses, sources->smallAddresses, sources->keyTimes, windowMs);
            }
            double theirs = 0;
            {
                // Fresh sources: an HTTP server of ffmpeg's serves one client and ends with it.
                const std::unique_ptr<Sources> sources = Sources::start(kind, n, mjpegClip);
                if (!sources)
                    return 1;
                theirs = measureFfplay(sources->addresses, kind != Kind::Http, windowMs);
            }
            const char *label = kind == Kind::Rtsp    ? "RTSP H.264"
                                : kind == Kind::Small ? "RTSP small"
                                                      : "HTTP MJPEG";
            std::printf(
                "%-10s %3d  %10.1f  %9.1f  %12.1f  %8.1f%%  %10.1f%%  %7.2f  %14s  %14s  %8.1f%%  %6.1f\n",
                label, n, ours.streamFps, ours.tileFps, ours.slowestTile, ours.cpuPerCamera * 100,
                theirs * 100, theirs > 0 ? ours.cpuPerCamera / theirs : 0.0,
                qPrintable(delayText(ours.sentP50, ours.sentP95)),
                qPrintable(delayText(ours.delayP50, ours.delayP95)), ours.selfPerCamera * 100,
                ours.lastFirstPicture);
            std::fflush(stdout);
        }
    }
    return 0;
}
