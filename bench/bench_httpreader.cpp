// The app's own reader of HTTP Motion-JPEG cameras against a local server that sends as fast as the reader
// takes it: throughput (MB/s of pictures, pictures a second) and the longest time the reading thread (the
// GUI thread in the app) was kept from its other events, measured by a 1 ms timer on the same thread.
// Two streams: 1280x720 pictures (a quick camera) and parts of 16 MiB less 1 KiB (a hostile one). Each
// runs several passes of a few seconds; medians are printed, the worst stall of all passes, and the
// process's peak resident memory beside what it held before (the server's own copy of a part included).
//
//   bench_httpreader [seconds per pass]     default 4
#include "app/memorypolicy.h"
#include "camera/network/httpmjpegworker.h"
#include "camera/network/multipartmjpeg.h"
#include "camera/network/networkaddress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace camloom;

namespace {

constexpr int Passes = 5;

QByteArray picture720p()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < 720; y += 8) {
        for (int x = 0; x < 1280; x += 8)
            painter.fillRect(x, y, 8, 8, QColor((x * 7 + y) % 256, (x + y * 3) % 256, (x * y) % 256));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// Serves one connection at a time on 127.0.0.1, the same part again and again, as fast as it is taken.
class Server
{
public:
    explicit Server(QByteArray part) : m_part(std::move(part))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Server()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=cam\r\n\r\n";
            bool ok = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (ok && !m_stop) {
                qsizetype sent = 0;
                while (ok && sent < m_part.size()) {
                    const ssize_t n =
                        ::send(client, m_part.constData() + sent, size_t(m_part.size() - sent), MSG_NOSIGNAL);
                    ok = n > 0;
                    sent += n > 0 ? n : 0;
                }
            }
            ::close(client);
        }
    }

    QByteArray m_part;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Pass
{
    double megabytesPerSecond = 0;
    double picturesPerSecond = 0;
    double longestStallMs = 0;
    double peakResidentMb = 0;
};

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

Pass runPass(int port, qsizetype pictureBytes, int seconds)
{
    QNetworkAccessManager network;
    const NetworkAddress address =
        NetworkAddress::parse(QStringLiteral("http://127.0.0.1:%1/video").arg(port));
    HttpMjpegWorker worker(address, &network);
    qint64 pictures = 0;
    QObject::connect(&worker, &CaptureWorker::framesReady,
                     [&] { worker.takeFrames([&](QByteArray &&) { ++pictures; }); });
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    double peakMb = 0;
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        if (++ticks % 50 == 0)
            peakMb = std::max(peakMb, residentMb());
        sinceTick.restart();
    });
    QElapsedTimer clock;
    worker.start();
    // Timed from the first picture: connecting is not reading.
    while (pictures == 0 && worker.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 first = pictures;
    clock.start();
    sinceTick.start();
    tick.start();
    while (clock.elapsed() < seconds * 1000 && worker.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    worker.terminate();
    const qint64 taken = pictures - first;
    return Pass{double(taken) * double(pictureBytes) / 1e6 / elapsed, double(taken) / elapsed,
                std::max(0.0, double(longestGapNs) / 1e6 - 1.0), peakMb};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char *name, const QByteArray &jpeg, int seconds)
{
    const QByteArray part =
        "--cam\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
        "\r\n\r\n" + jpeg + "\r\n";
    Server server(part);
    const double before = residentMb();
    std::vector<double> rates;
    std::vector<double> pictures;
    std::vector<double> stalls;
    double peakMb = 0;
    for (int pass = 0; pass < Passes; ++pass) {
        const Pass result = runPass(server.port(), jpeg.size(), seconds);
        rates.push_back(result.megabytesPerSecond);
        pictures.push_back(result.picturesPerSecond);
        stalls.push_back(result.longestStallMs);
        peakMb = std::max(peakMb, result.peakResidentMb);
    }
    std::printf("%-30s %8.1f MB/s %8.1f pictures/s  longest stall: median %6.2f ms, worst %6.2f ms  "
                "peak RSS %5.0f MB (%5.0f MB before)\n",
                name, median(rates), median(pictures), median(stalls),
                *std::max_element(stalls.cbegin(), stalls.cend()), peakMb, before);
    std::fflush(stdout);
}

// The parse step alone, as the reading thread runs it once per read: reads of a stream as large as the
// reader's buffer allows, each fed to the multipart reader on its own, timed one by one.
void measureParseSteps(const char *name, const QByteArray &stream)
{
    constexpr qsizetype Read = HttpMjpegWorker::ReadBufferBytes;
    std::vector<double> steps;
    MultipartMjpeg reader("cam");
    qint64 pictures = 0;
    for (int round = 0; round < 3; ++round) {
        for (qsizetype at = 0; at < stream.size(); at += Read) {
            const QByteArray chunk = stream.mid(at, Read);
            QElapsedTimer clock;
            clock.start();
            reader.feed(chunk, [&pictures](QByteArray &&) { ++pictures; });
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("  parse step, %-36s median %6.3f ms, longest %6.3f ms over %zu reads (%lld pictures)\n",
                name, median(steps), *std::max_element(steps.cbegin(), steps.cend()), steps.size(),
                qlonglong(pictures));
    std::fflush(stdout);
}

QByteArray partOf(const QByteArray &jpeg)
{
    return "--cam\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
           "\r\n\r\n" + jpeg + "\r\n";
}

} // namespace

int main(int argc, char *argv[])
{
    MemoryPolicy::apply(); // as the app does
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    std::printf("HTTP Motion-JPEG reader, %d passes of %d s each (medians)\n", Passes, seconds);
    const QByteArray quick = picture720p();
    measure(qPrintable(QStringLiteral("1280x720 pictures (%1 KB)").arg(quick.size() / 1000)), quick, seconds);
    QByteArray huge(16 * 1024 * 1024 - 1024, '\0');
    huge[0] = char(0xFF);
    huge[1] = char(0xD8);
    measure("parts of 16 MiB less 1 KiB", huge, seconds);

    measureParseSteps("1280x720 pictures:", partOf(quick).repeated(600));
    measureParseSteps("parts of 16 MiB less 1 KiB:", partOf(huge).repeated(4));
    measureParseSteps("a boundary line that never ends:", "--cam" + QByteArray(64 * 1024 * 1024, 'x'));
    measureParseSteps("headers that never end:",
                      "--cam\r\nContent-Type: image/jpeg\r\nX: " + QByteArray(64 * 1024 * 1024, 'x'));
    return 0;
}
