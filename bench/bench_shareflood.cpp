// The share server against connection floods, on loopback only. Prints two figures:
//  - bursts of N connects at once (default 40, 120 and 200): how long the slowest took, and how many
//    waited a second or more (a full listen queue drops the connect and the client retries after a
//    second);
//  - 40 half-sent request heads plus 300 idle sockets from 127.0.0.1, then a viewer from 127.0.0.2:
//    the time from its connect to its first frame, median and worst of R rounds (default 5).
//
//   bench_shareflood [--bursts N,N,...] [--rounds R] [--backlog B]
//
// --backlog sets the server's listen backlog (default: the product's), to compare short queues.

#include "../tests/support/shareclient.h"
#include "camera/capture/framestream.h"
#include "log/loggingservice.h"
#include "sharing/streamservice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace camloom;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString Token = QStringLiteral("floodfloodfloodflood00");

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts N non-blocking connects at once; the connect time of each, in milliseconds (-1: failed).
std::vector<double> burst(int port, int count)
{
    std::vector<int> sockets;
    std::vector<double> times(std::size_t(count), -1);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        sockets.push_back(fd);
    }
    std::size_t open = sockets.size();
    while (open > 0 && msSince(start) < 20000) {
        std::vector<pollfd> polled;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (times[i] < 0) {
                polled.push_back({sockets[i], POLLOUT, 0});
                which.push_back(i);
            }
        }
        if (::poll(polled.data(), polled.size(), 100) <= 0)
            continue;
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents == 0)
                continue;
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(polled[k].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            times[which[k]] = error == 0 ? msSince(start) : 1e9;
            if (error)
                std::fprintf(stderr, "connect: %s\n", std::strerror(error));
            --open;
        }
    }
    for (const int fd : sockets)
        ::close(fd);
    return times;
}

QByteArray smallJpeg()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return bytes;
}

// One round: the flood, then a viewer from another address; milliseconds to its first frame (-1: none).
double viewerUnderFlood(int port, FrameStream &camera, const QByteArray &jpeg)
{
    const std::string query = "token=" + Token.toStdString();
    std::vector<test::ShareClient> flood;
    for (int i = 0; i < 340; ++i) {
        flood.emplace_back();
        if (flood.back().connect(port) && i < 40)
            flood.back().send("GET /stream?" + query + " HTTP/1.1\r\nHost: x\r\n");
    }
    const Clock::time_point start = Clock::now();
    test::ShareClient viewer("127.0.0.2");
    if (!viewer.request(port, "/stream?" + query))
        return -1;
    std::string body;
    while (msSince(start) < 20000) {
        camera.publish(jpeg);
        QCoreApplication::processEvents();
        viewer.readUntil([](const std::string &d) { return !d.empty(); }, 10ms);
        body += viewer.takeData();
        const std::size_t head = body.find("\r\n\r\n");
        if (head != std::string::npos && body.compare(0, 12, "HTTP/1.1 200") != 0)
            return -1;
        if (head != std::string::npos) {
            std::string parts = body.substr(head + 4);
            if (!test::takeMjpegParts(parts).empty())
                return msSince(start);
        }
        if (viewer.peerClosed())
            return -1;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const qsizetype burstsAt = args.indexOf(QStringLiteral("--bursts"));
    const QStringList bursts =
        (burstsAt >= 0 && burstsAt + 1 < args.size() ? args[burstsAt + 1] : QStringLiteral("40,120,200"))
            .split(QLatin1Char(','));
    const int rounds = option(QStringLiteral("--rounds"), 5);

    LoggingService log;
    ShareServerOptions options;
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.port = 0;
    options.listenBacklog = option(QStringLiteral("--backlog"), options.listenBacklog);
    FrameStream camera(QStringLiteral("ffmpeg_0"));
    auto service = std::make_unique<StreamService>(&log, options);
    service->setToken(Token);
    service->setSources({&camera}, camera.deviceId());
    auto started = service->start();
    if (!started) {
        std::fprintf(stderr, "bench_shareflood: the server did not start\n");
        return 1;
    }

    for (const QString &size : bursts) {
        const int burstSize = size.toInt();
        std::vector<double> times = burst(started->port, burstSize);
        std::sort(times.begin(), times.end());
        const long slow =
            std::count_if(times.begin(), times.end(), [](double t) { return t >= 900 && t < 1e9; });
        const long failed =
            std::count_if(times.begin(), times.end(), [](double t) { return t < 0 || t >= 1e9; });
        std::printf("listen backlog %d; burst of %d connects: slowest %.0f ms, %ld waited a second or more, "
                    "%ld failed\n",
                    options.listenBacklog, burstSize,
                    times.size() > std::size_t(failed) ? times[times.size() - 1 - std::size_t(failed)] : 0.0,
                    slow, failed);
        std::fflush(stdout);
    }

    const QByteArray jpeg = smallJpeg();
    std::vector<double> firstFrame;
    for (int round = 0; round < rounds; ++round) {
        // A fresh server each round, so that no round inherits the previous flood's connections.
        service.reset();
        service = std::make_unique<StreamService>(&log, options);
        service->setToken(Token);
        service->setSources({&camera}, camera.deviceId());
        started = service->start();
        if (!started)
            return 1;
        firstFrame.push_back(viewerUnderFlood(started->port, camera, jpeg));
    }
    const long refused = std::count_if(firstFrame.begin(), firstFrame.end(), [](double t) { return t < 0; });
    std::sort(firstFrame.begin(), firstFrame.end());
    std::printf("viewer from another address under a flood (40 half heads + 300 idle): first frame after "
                "%.0f ms median, %.0f ms worst, over %d rounds; %ld rounds without a frame\n",
                firstFrame[firstFrame.size() / 2], firstFrame.back(), rounds, refused);
    return 0;
}
