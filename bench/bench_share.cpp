// LAN share under load, on loopback only: a 30 fps camera (a real 1280x720 JPEG, published as the
// capture's splitter would) streamed to 1, 2, ... 20 clients for a few seconds each. Prints, per client
// count, the frames each client received per second, the share process's CPU while all clients stream
// (the clients run in a child process of their own, so their work is not counted, and the window opens
// only once every client is connected), and the delay from publishing a frame to a client having all of
// it.
//
//   bench_share [--seconds S] [--counts 1,2,4,...]
//
// Each published frame carries its publish time (CLOCK_MONOTONIC, shared by both processes) in a JPEG
// comment segment right after the start marker, so the client measures the delay without a shared table.

#include "../tests/support/shareclient.h"
#include "camera/capture/framestream.h"
#include "log/loggingservice.h"
#include "sharing/streamservice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace camloom;
using namespace std::chrono_literals;

namespace {

constexpr char Marker[4] = {'C', 'L', 'M', 'T'};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// A camera-like picture: gradients and noise, so the JPEG has a realistic size.
QByteArray cameraJpeg()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor(30, 60, 90));
    gradient.setColorAt(1, QColor(200, 170, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random->bounded(40)) - 20;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 75);
    return bytes;
}

// The JPEG with a comment segment holding the publish time inserted after its start marker.
QByteArray stamped(const QByteArray &jpeg, qint64 stamp)
{
    QByteArray frame;
    frame.reserve(jpeg.size() + 16);
    frame.append(jpeg.constData(), 2);
    const char segment[4] = {char(0xFF), char(0xFE), 0, 2 + 4 + 8};
    frame.append(segment, 4);
    frame.append(Marker, 4);
    frame.append(reinterpret_cast<const char *>(&stamp), 8);
    frame.append(jpeg.constData() + 2, jpeg.size() - 2);
    return frame;
}

// --- the client side, in its own process --------------------------------------------------------------

// Connects every client first; once all are streaming, prints "start", counts frames published from then
// on for the given seconds, prints "end", and then the figures. The share side measures its CPU between
// the two lines, so neither starting this process nor connecting and closing the clients is in it.
int runClients(int clients, int port, const std::string &token, double seconds)
{
    std::vector<std::thread> threads;
    std::vector<int> frames(static_cast<std::size_t>(clients), 0);
    std::vector<std::vector<double>> delays(static_cast<std::size_t>(clients));
    std::atomic<int> broken{0};
    std::atomic<int> connected{0};
    std::atomic<qint64> startNs{0};
    std::atomic<qint64> endNs{0};
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            test::ShareClient client;
            if (!client.request(port, "/stream?token=" + token) || !client.readHead(5s)) {
                ++broken;
                ++connected;
                return;
            }
            std::string body = test::ShareResponse::parse(client.takeData())->body;
            ++connected;
            for (;;) {
                client.readUntil([](const std::string &d) { return !d.empty(); }, 50ms);
                body += client.takeData();
                bool malformed = false;
                const qint64 start = startNs.load();
                for (const test::MjpegPart &part : test::takeMjpegParts(body, &malformed)) {
                    const qint64 now = monotonicNs();
                    if (part.body.size() < 18 || part.body.compare(6, 4, Marker, 4) != 0) {
                        ++broken;
                        continue;
                    }
                    qint64 stamp = 0;
                    std::memcpy(&stamp, part.body.data() + 10, 8);
                    if (start == 0 || stamp < start)
                        continue; // published before the measurement began
                    delays[std::size_t(c)].push_back(double(now - stamp) / 1e6);
                    ++frames[std::size_t(c)];
                }
                if (malformed || client.peerClosed()) {
                    ++broken;
                    return;
                }
                const qint64 end = endNs.load();
                if (end != 0 && monotonicNs() >= end)
                    return;
            }
        });
    }
    while (connected.load() < clients)
        std::this_thread::sleep_for(1ms);
    const qint64 start = monotonicNs();
    const qint64 end = start + qint64(seconds * 1e9);
    endNs = end;
    startNs = start;
    std::printf("start\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::nanoseconds(end - monotonicNs()));
    std::printf("end\n");
    std::fflush(stdout);
    for (std::thread &thread : threads)
        thread.join();
    std::vector<double> fps, all;
    for (int c = 0; c < clients; ++c) {
        fps.push_back(frames[std::size_t(c)] / seconds);
        all.insert(all.end(), delays[std::size_t(c)].begin(), delays[std::size_t(c)].end());
    }
    std::printf("%.2f %.2f %.2f %.3f %.3f %d\n", *std::min_element(fps.begin(), fps.end()),
                percentile(fps, 0.5), *std::max_element(fps.begin(), fps.end()), percentile(all, 0.5),
                percentile(all, 0.95), broken.load());
    return 0;
}

// --- the share side -----------------------------------------------------------------------------------

struct Step
{
    int clients = 0;
    double fpsMin = 0, fpsMedian = 0, fpsMax = 0, delayMedian = 0, delay95 = 0;
    int broken = 0;
    double cpuPercent = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const double seconds = option(QStringLiteral("--seconds"), QStringLiteral("4")).toDouble();
    if (args.contains(QStringLiteral("--clients")))
        return runClients(option(QStringLiteral("--clients"), {}).toInt(),
                          option(QStringLiteral("--port"), {}).toInt(),
                          option(QStringLiteral("--token"), {}).toStdString(), seconds);

    QList<int> counts;
    for (const QString &count :
         option(QStringLiteral("--counts"), QStringLiteral("1,2,4,8,12,16,20")).split(','))
        counts.append(count.toInt());

    LoggingService log;
    ShareServerOptions options;
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.port = 0;
    // Every client here comes from loopback: one address stands for many machines.
    options.maxPendingPerAddress = options.maxPending;
    options.maxStreamsPerAddress = options.maxStreams;
    StreamService service(&log, options);
    const QString token = QStringLiteral("benchbenchbenchbench00");
    service.setToken(token);
    FrameStream camera(QStringLiteral("ffmpeg_0"));
    service.setSources({&camera}, camera.deviceId());
    const auto started = service.start();
    if (!started) {
        std::fprintf(stderr, "bench_share: the server did not start\n");
        return 1;
    }

    const QByteArray jpeg = cameraJpeg();
    QTimer publisher;
    publisher.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 published = 0;
    // 30 frames a second on average, whatever the timer's jitter.
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        while (published * 1000 / 30 <= clock.elapsed()) {
            camera.publish(stamped(jpeg, monotonicNs()));
            ++published;
        }
    });
    publisher.start(5);

    // The share process's CPU over a window: the whole step without clients, and from the clients' "start"
    // line to their "end" line with them.
    const auto measure = [&](int clients) {
        Step step;
        step.clients = clients;
        double cpuBefore = 0;
        double cpuAfter = 0;
        QElapsedTimer wall;
        qint64 wallMs = 0;
        if (clients == 0) {
            cpuBefore = processCpuSeconds();
            wall.start();
            QEventLoop loop;
            QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
            loop.exec();
            cpuAfter = processCpuSeconds();
            wallMs = wall.elapsed();
        } else {
            // The step before's clients must be gone, or the new ones could find the server full.
            QElapsedTimer settling;
            settling.start();
            while (service.clientCount() > 0 && settling.elapsed() < 10000) {
                QEventLoop loop;
                QTimer::singleShot(20, &loop, &QEventLoop::quit);
                loop.exec();
            }
            QProcess child;
            QByteArray out;
            const auto consume = [&] {
                out += child.readAllStandardOutput();
                qsizetype newline;
                while ((newline = out.indexOf('\n')) >= 0) {
                    const QByteArray line = out.left(newline).trimmed();
                    out.remove(0, newline + 1);
                    if (line == "start") {
                        cpuBefore = processCpuSeconds();
                        wall.start();
                    } else if (line == "end") {
                        cpuAfter = processCpuSeconds();
                        wallMs = wall.elapsed();
                    } else {
                        const QList<QByteArray> fields = line.split(' ');
                        if (fields.size() == 6) {
                            step.fpsMin = fields[0].toDouble();
                            step.fpsMedian = fields[1].toDouble();
                            step.fpsMax = fields[2].toDouble();
                            step.delayMedian = fields[3].toDouble();
                            step.delay95 = fields[4].toDouble();
                            step.broken = fields[5].toInt();
                        }
                    }
                }
            };
            QObject::connect(&child, &QProcess::readyReadStandardOutput, consume);
            step.broken = -1;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--clients"), QString::number(clients), QStringLiteral("--port"),
                         QString::number(started->port), QStringLiteral("--token"), token,
                         QStringLiteral("--seconds"), QString::number(seconds)});
            QEventLoop loop;
            QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
            loop.exec();
            consume();
        }
        step.cpuPercent = wallMs > 0 ? 100.0 * (cpuAfter - cpuBefore) / (double(wallMs) / 1000.0) : -1;
        return step;
    };

    std::printf("LAN share on loopback: a %lld-byte 1280x720 JPEG at 30 fps, %.1f s per step\n",
                static_cast<long long>(jpeg.size()), seconds);
    const Step idle = measure(0);
    std::printf("%7s %22s %12s %14s %15s %15s %7s\n", "clients", "fps/client min/med/max", "share CPU %",
                "added CPU %/cl", "delay median ms", "delay p95 ms", "broken");
    std::printf("%7d %22s %12.2f %14s %15s %15s %7s\n", 0, "-", idle.cpuPercent, "-", "-", "-", "-");
    for (const int clients : counts) {
        const Step step = measure(clients);
        const QString fps = QStringLiteral("%1/%2/%3")
                                .arg(step.fpsMin, 0, 'f', 1)
                                .arg(step.fpsMedian, 0, 'f', 1)
                                .arg(step.fpsMax, 0, 'f', 1);
        std::printf("%7d %22s %12.2f %14.3f %15.3f %15.3f %7d\n", clients, qPrintable(fps), step.cpuPercent,
                    (step.cpuPercent - idle.cpuPercent) / clients, step.delayMedian, step.delay95,
                    step.broken);
        std::fflush(stdout);
    }
    publisher.stop();
    service.stop();
    return 0;
}
