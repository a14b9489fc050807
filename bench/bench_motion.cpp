// What watching for motion costs, printed as figures rather than checked:
//  - detection per 720p30 camera: the small grey decode of at most ten frames a second and the detector,
//    in this process's CPU time for ten seconds of a camera's frames, as a share of one core (median of
//    five runs);
//  - the pre-roll buffer's memory per camera: five seconds of the camera's JPEG frames, and for a network
//    camera that sends H.264 (the tests' RTSP server, 720p30, a key frame a second) the same seconds of its
//    own packets back to a key frame, as the capture's reader copies them, with the ratio of the two;
//  - the grey reduction of a decoded picture (a network camera's, decoded small for the watch or at full
//    size for a tile) against the grey 1/8 JPEG decode, per picture (median of five runs);
//  - the app's own CPU with four 720p30 cameras of a still scene, captured and shared with detection off
//    and then also watched (detection on), in the same run;
//  - the motion daemon (Debian package `motion`) with its default detection, reading the same frames as a
//    network camera from an HTTP Motion-JPEG server in this process, measured in the same run: Camloom's
//    detection as a ratio of the daemon's CPU (which decodes every picture in full before it compares).
#include "../tests/support/rtspserver.h"
#include "benchsupport.h"
#include "procstats.h"

#include "camera/capture/mjpegsplitter.h"
#include "camera/motion/greydecoder.h"
#include "camera/motion/motiondetector.h"
#include "camera/motion/packetpreroll.h"
#include "camera/motion/picturemotionfeed.h"
#include "camera/motion/prerollbuffer.h"
#include "camera/network/mpegtsruns.h"

#include <QDateTime>
#include <QImage>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace camloom;
using namespace camloom::bench;

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QList<QByteArray> framesOf(const QString &clip)
{
    QFile file(clip);
    QList<QByteArray> frames;
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    MjpegSplitter splitter;
    splitter.feed(file.readAll(), [&](QByteArray &&frame) { frames.append(std::move(frame)); });
    return frames;
}

// CPU seconds for ten seconds of a 30 fps camera watched at ten pictures a second.
double detectionSeconds(const QList<QByteArray> &frames)
{
    MotionDetector detector(MotionSensitivity::Medium);
    const double start = threadCpuSeconds();
    for (qsizetype i = 0; i < frames.size(); i += 3)
        detector.feed(GreyDecoder::decode(frames[i]), i * 1000 / 30);
    return threadCpuSeconds() - start;
}

// Serves the frames as an endless multipart Motion-JPEG stream at 30 a second to whoever connects.
class MjpegServer
{
public:
    explicit MjpegServer(const QList<QByteArray> &frames) : m_frames(frames)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~MjpegServer()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const QByteArray head =
                "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
            bool ok = ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) > 0;
            const qint64 start = nowNs();
            for (qint64 n = 0; ok && !m_stop; ++n) {
                const QByteArray &jpeg = m_frames[n % m_frames.size()];
                const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                        QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
                ok = ::send(client, part.constData(), size_t(part.size()), MSG_NOSIGNAL) > 0;
                const qint64 due = start + (n + 1) * 1000000000LL / 30;
                const qint64 wait = due - nowNs();
                if (wait > 0)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            }
            ::close(client);
        }
    }

    QList<QByteArray> m_frames;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The daemon's CPU share of one core, median of three windows of `windowMs` after a warm-up; -1 when it
// is not installed or did not run.
double motionDaemonShare(const QList<QByteArray> &frames, int windowMs)
{
    const QString program =
        QStandardPaths::findExecutable(QStringLiteral("motion"), {QStringLiteral("/usr/bin")});
    if (program.isEmpty())
        return -1;
    MjpegServer server(frames);
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("motion.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    config.write(QStringLiteral("daemon off\nsetup_mode off\nlog_level 1\ntarget_dir %1\n"
                                "netcam_url http://127.0.0.1:%2/\nwidth 1280\nheight 720\nframerate 30\n"
                                "movie_output off\npicture_output off\nwebcontrol_port 0\nstream_port 0\n")
                     .arg(folder.path())
                     .arg(server.port())
                     .toUtf8());
    config.close();
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(program, {QStringLiteral("-n"), QStringLiteral("-c"), config.fileName()});
    if (!daemon.waitForStarted(5000))
        return -1;
    spin(5000);
    std::vector<double> shares;
    for (int i = 0; i < 3 && daemon.state() == QProcess::Running; ++i) {
        const std::optional<CpuTimes> before = cpuTimes(daemon.processId());
        const qint64 from = nowNs();
        spin(windowMs);
        const std::optional<CpuTimes> after = cpuTimes(daemon.processId());
        if (before && after)
            shares.push_back((after->total - before->total) / (double(nowNs() - from) / 1e9));
    }
    stop(daemon);
    return shares.empty() ? -1 : median(shares);
}

// The app's own CPU share (its children, the captures' ffmpegs, not counted) with four cameras of a
// still 720p30 scene through the test stand-in: median of three windows after a warm-up.
double appShare(const QString &folder, bool watch)
{
    const QString scenario = folder + QStringLiteral("/scenario.txt");
    QFile file(scenario);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write("pattern: color=c=0x505050:s=1280x720:r=30,drawgrid=w=80:h=80:t=4:c=white@0.5\n---\n"
               "[AVFoundation indev @ 0x1] AVFoundation video devices:\n");
    for (int i = 0; i < 4; ++i)
        file.write(QByteArray("[AVFoundation indev @ 0x1] [") + QByteArray::number(i) + "] Camera " +
                   QByteArray::number(i) + "\n");
    file.close();
    qputenv("PATH", (SourceDir + QStringLiteral("/tests/support/fake-ffmpeg:/usr/bin:/bin")).toLocal8Bit());
    qputenv("FAKE_FFMPEG_SCENARIO", scenario.toLocal8Bit());
    qputenv("FAKE_FFMPEG_REAL", "/usr/bin/ffmpeg");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("CAMLOOM_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toLocal8Bit());
    qputenv("CAMLOOM_SHARE_PORT", "0");
    qputenv("CAMLOOM_AUDIO_SYSTEM", "none");
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--share"),
                          QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")};
    if (watch)
        arguments << QStringLiteral("--watch");
    for (int i = 0; i < 4; ++i)
        arguments << QStringLiteral("--camera") << QStringLiteral("ffmpeg_%1").arg(i);
    QProcess app;
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/host/camloom"), arguments);
    if (!app.waitForStarted(10000))
        return -1;
    spin(5000);
    std::vector<double> shares;
    for (int i = 0; i < 3 && app.state() == QProcess::Running; ++i) {
        const std::optional<CpuTimes> before = cpuTimes(app.processId());
        const qint64 from = nowNs();
        spin(5000);
        const std::optional<CpuTimes> after = cpuTimes(app.processId());
        if (before && after)
            shares.push_back((after->total - before->total) / (double(nowNs() - from) / 1e9));
    }
    ::kill(pid_t(app.processId()), SIGINT);
    if (!app.waitForFinished(15000))
        stop(app);
    return shares.empty() ? -1 : median(shares);
}

// Microseconds of this thread's CPU per picture for each of the pictures, median of five runs.
template<typename Reduce> double microsPerPicture(qsizetype count, Reduce reduce)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const double start = threadCpuSeconds();
        for (qsizetype i = 0; i < count; ++i)
            reduce(i);
        runs.push_back((threadCpuSeconds() - start) * 1e6 / double(count));
    }
    return median(runs);
}

// The packet pre-roll of a 720p30 H.264 camera after seconds of its stream, read as the capture reads it.
std::optional<PacketPreRoll> packetPreRoll(int seconds)
{
    test::RtspServer server;
    test::RtspServer::Options options;
    options.size = QStringLiteral("1280x720");
    options.fps = 30;
    if (!server.start(options)) {
        std::printf("packet pre-roll: not measured (%s)\n", qPrintable(server.error()));
        return std::nullopt;
    }
    QProcess reader;
    reader.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rtsp_transport"),
                  QStringLiteral("tcp"), QStringLiteral("-i"), server.url(), QStringLiteral("-map"),
                  QStringLiteral("0:v:0"), QStringLiteral("-c:v"), QStringLiteral("copy"),
                  QStringLiteral("-f"), QStringLiteral("mpegts"), QStringLiteral("-flush_packets"),
                  QStringLiteral("1"), QStringLiteral("pipe:1")});
    PacketPreRoll preRoll(5000 + 1000);
    MpegTsRuns runs;
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + seconds * 1000;
    while (QDateTime::currentMSecsSinceEpoch() < until && reader.state() != QProcess::NotRunning) {
        reader.waitForReadyRead(200);
        runs.feed(reader.readAllStandardOutput(), [&](QByteArray &&run, bool keyFrame) {
            preRoll.add(run, keyFrame, QDateTime::currentMSecsSinceEpoch());
        });
    }
    stop(reader);
    if (preRoll.runs().empty())
        return std::nullopt;
    return preRoll;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString clip = ensureClip(QStringLiteral("/tmp/camloom-bench-motion-720p30.mjpeg"));
    const QList<QByteArray> frames = framesOf(clip);
    if (frames.size() < 300) {
        std::fprintf(stderr, "bench_motion: no clip\n");
        return 1;
    }
    std::printf("load average: %s\n", qPrintable(loadAverage()));

    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(detectionSeconds(frames) / 10.0);
    const double camloom = median(runs);
    std::printf(
        "detection per 720p30 camera (10 pictures/s, grey 1/8 decode): %.3f %% of a core (median of 5)\n",
        camloom * 100);
    std::printf("  at N = 4 cameras: %.2f %% of a core\n", camloom * 400);

    PreRollBuffer preRoll(5000 + 1000);
    for (qsizetype i = 0; i < frames.size(); ++i)
        preRoll.add(frames[i], i * 1000 / 30);
    std::printf("pre-roll buffer per 720p30 camera: %.1f MB for %.1f s (%zu frames; limit %.0f MB)\n",
                double(preRoll.bytes()) / 1e6, 6.0, preRoll.frames().size(),
                double(preRoll.maxBytes()) / 1e6);

    if (const std::optional<PacketPreRoll> packets = packetPreRoll(10)) {
        const double span = double(packets->runs().back().ms - packets->runs().front().ms) / 1000;
        std::printf("packet pre-roll per 720p30 H.264 camera (RTSP): %.2f MB for %.1f s back to a key frame "
                    "(%zu runs; limit %.0f MB); JPEG pre-roll / packet pre-roll: %.1f\n",
                    double(packets->bytes()) / 1e6, span, packets->runs().size(),
                    double(packets->maxBytes()) / 1e6, double(preRoll.bytes()) / double(packets->bytes()));
    }

    // The same frames decoded once, as a network camera's decoder hands them out.
    QList<Picture> small;
    QList<Picture> full;
    for (qsizetype i = 0; i < 60; ++i) {
        const QImage picture = QImage::fromData(frames[i], "JPEG");
        full.append(Picture::fromImage(picture));
        small.append(
            Picture::fromImage(picture.scaled(320, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    const double jpegMicros = microsPerPicture(60, [&](qsizetype i) { GreyDecoder::decode(frames[i]); });
    const double smallMicros = microsPerPicture(
        60, [&](qsizetype i) { PictureMotionFeed::reduce(small[i], GreyDecoder::DefaultWidth); });
    const double fullMicros = microsPerPicture(
        60, [&](qsizetype i) { PictureMotionFeed::reduce(full[i], GreyDecoder::DefaultWidth); });
    std::printf("grey picture per frame (median of 5): JPEG 1/8 decode %.0f us; reduction of a decoded "
                "320x180 picture %.0f us (%.2f of the JPEG decode), of 1280x720 %.0f us (%.2f)\n",
                jpegMicros, smallMicros, smallMicros / jpegMicros, fullMicros, fullMicros / jpegMicros);

    const double off = appShare(folder.path(), false);
    const double on = appShare(folder.path(), true);
    if (off >= 0 && on >= 0)
        std::printf("app with 4 x 720p30 cameras: detection off %.2f %%, on %.2f %% of a core: %.2f points "
                    "per camera\n",
                    off * 100, on * 100, (on - off) * 100 / 4);

    const double daemon = motionDaemonShare(frames, 5000);
    if (daemon < 0) {
        std::printf("motion daemon: not measured (install the Debian package motion)\n");
    } else {
        std::printf("motion daemon, same frames over HTTP: %.2f %% of a core (median of 3)\n", daemon * 100);
        std::printf("Camloom's detection / the daemon's: %.3f\n", camloom / daemon);
    }
    return 0;
}
