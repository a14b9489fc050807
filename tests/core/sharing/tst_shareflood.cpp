// The share server against floods of connections: idle sockets and half-sent requests by the hundred,
// every slot taken. Slots are counted per client address, so these tests stand for several machines by
// connecting from other loopback addresses (127.0.0.2, ...), which Linux answers without any set-up.
// Meant to run under AddressSanitizer as well (see tests/CMakeLists.txt).

#include "camera/capture/framestream.h"
#include "log/loggingservice.h"
#include "shareclient.h"
#include "sharing/streamservice.h"
#include "testenv.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>

#ifdef __linux__
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#endif

#include <memory>

using namespace camloom;
using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

const QString Token = QStringLiteral("Zz09-_abcdefGHIJKLmnopq");
const std::string TokenQuery = "token=" + Token.toStdString();

QByteArray makeJpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Reads what has arrived on every client, without waiting; returns how many the server has closed.
int closedByServer(std::vector<ShareClient> &clients)
{
    int closed = 0;
    for (ShareClient &client : clients) {
        client.readAvailable();
        closed += client.peerClosed() ? 1 : 0;
    }
    return closed;
}

// The backlog of the TCP socket listening on the port, as the kernel keeps it (what `ss -l` shows as
// Send-Q); -1 when the kernel cannot be asked.
int listenBacklog(int port)
{
#ifdef __linux__
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = 1U << TCP_LISTEN;
    int backlog = -1;
    if (::send(fd, &query, sizeof query, 0) == ssize_t(sizeof query)) {
        alignas(nlmsghdr) char buffer[32768];
        bool done = false;
        while (!done) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            int left = int(n);
            for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
                if (ntohs(socket->id.idiag_sport) == port)
                    backlog = int(socket->idiag_wqueue);
            }
        }
    }
    ::close(fd);
    return backlog;
#else
    Q_UNUSED(port);
    return -1;
#endif
}

} // namespace

class TestShareFlood : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoggingService> m_log;
    std::unique_ptr<FrameStream> m_camera;
    std::unique_ptr<StreamService> m_service;
    int m_port = 0;

private Q_SLOTS:
    void init()
    {
        m_log = std::make_unique<LoggingService>();
        m_camera = std::make_unique<FrameStream>(QStringLiteral("ffmpeg_0"));
        // Requests that would be allowed a minute: only the caps can refuse anyone during a test.
        ShareServerOptions o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.requestTimeout = 60s;
        o.timeout = 60s;
        m_service = std::make_unique<StreamService>(m_log.get(), o);
        m_service->setToken(Token);
        m_service->setSources({m_camera.get()}, m_camera->deviceId());
        const auto started = m_service->start();
        QVERIFY(started);
        m_port = started->port;
    }

    void cleanup()
    {
        m_service.reset();
        m_camera.reset();
        m_log.reset();
    }

    void slotsArePerAddressAndOverall_data()
    {
        QTest::addColumn<bool>("streams");  // the holders open streams; otherwise idle connections
        QTest::addColumn<int>("addresses"); // 127.0.0.1 ... 127.0.0.N each take all the slots they may
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("idle: the same address") << false << 1 << "127.0.0.1"
                                                << "/stream" << 503;
        QTest::newRow("idle: another address") << false << 1 << "127.0.0.2"
                                               << "/stream" << 200;
        QTest::newRow("idle: all pending slots taken") << false << 4 << "127.0.0.5"
                                                       << "/stream" << 503;
        QTest::newRow("streams: the same address") << true << 1 << "127.0.0.1"
                                                   << "/stream" << 503;
        QTest::newRow("streams: another address") << true << 1 << "127.0.0.2"
                                                  << "/stream" << 200;
        QTest::newRow("streams: all stream slots taken") << true << 4 << "127.0.0.5"
                                                         << "/stream" << 503;
        QTest::newRow("streams: the page still loads") << true << 4 << "127.0.0.5"
                                                       << "/" << 200;
    }

    void slotsArePerAddressAndOverall()
    {
        QFETCH(bool, streams);
        QFETCH(int, addresses);
        QFETCH(QString, from);
        QFETCH(QString, path);
        QFETCH(int, status);
        if (!ShareClient::canConnectFrom("127.0.0.2"))
            QSKIP("this system has no loopback address but 127.0.0.1");

        // The product's caps: 8 per address, 32 in all, for pending connections and streams alike.
        std::vector<ShareClient> holders;
        for (int a = 1; a <= addresses; ++a) {
            const std::string address = "127.0.0." + std::to_string(a);
            if (streams) {
                for (int i = 0; i < 8; ++i) {
                    ShareClient client(address);
                    QVERIFY(client.request(m_port, "/stream?" + TokenQuery));
                    holders.push_back(std::move(client));
                }
                QVERIFY(waitUntil([&] { return m_service->clientCount() == 8 * a; }));
            } else {
                // One more than the address may hold: once that one is refused, the rest are held.
                std::vector<ShareClient> idle;
                for (int i = 0; i < 9; ++i) {
                    idle.emplace_back(address);
                    QVERIFY(idle.back().connect(m_port));
                }
                QVERIFY(waitUntil([&] { return closedByServer(idle) >= 1; }));
                QCOMPARE(closedByServer(idle), 1);
                for (ShareClient &client : idle) {
                    if (client.peerClosed())
                        QCOMPARE(ShareResponse::parse(client.data())->status, 503);
                    else
                        holders.push_back(std::move(client));
                }
            }
        }

        ShareClient probe(from.toStdString());
        QVERIFY(probe.request(m_port, path.toStdString() + "?" + TokenQuery));
        if (status == 200 && path == QLatin1String("/stream"))
            QVERIFY(probe.readHead(10s));
        else
            QVERIFY(probe.readToEnd(10s));
        const auto response = ShareResponse::parse(probe.data());
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->header("Referrer-Policy").value_or(""), std::string("no-referrer"));
        // The holders are all still there.
        QCOMPARE(closedByServer(holders), 0);

        // One of the first address leaves: its slot is free again.
        if (status == 503) {
            holders.front().close();
            QVERIFY(waitUntil([&] {
                ShareClient again(from.toStdString());
                if (!again.request(m_port, path.toStdString() + "?" + TokenQuery) || !again.readHead(5s))
                    return false;
                const auto answer = ShareResponse::parse(again.data());
                return answer && answer->status == 200;
            }));
        }
    }

    void aFloodFromOneAddressKeepsNoOtherViewerOut()
    {
        if (!ShareClient::canConnectFrom("127.0.0.2"))
            QSKIP("this system has no loopback address but 127.0.0.1");

        // 40 connections that send half a request head, then 300 that send nothing, all from one
        // address and all left open.
        const std::string halfHead = "GET /stream?" + TokenQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        std::vector<ShareClient> flood;
        for (int i = 0; i < 340; ++i) {
            flood.emplace_back();
            QVERIFY(flood.back().connect(m_port));
            if (i < 40)
                flood.back().send(halfHead); // may find the connection refused already
        }
        // The address keeps 8 of them; every other one is refused at once.
        QVERIFY(waitUntil([&] { return closedByServer(flood) >= 332; }, 30000));
        QCOMPARE(closedByServer(flood), 332);
        for (const ShareClient &client : flood) {
            if (client.peerClosed()) {
                const auto response = ShareResponse::parse(client.data());
                QVERIFY(response);
                QCOMPARE(response->status, 503);
            }
        }

        // A viewer on another machine gets its stream and its frames.
        QElapsedTimer clock;
        clock.start();
        ShareClient viewer("127.0.0.2");
        QVERIFY(viewer.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(viewer.readHead(10s));
        const auto head = ShareResponse::parse(viewer.takeData());
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        std::string body = head->body;
        std::size_t parts = 0;
        QVERIFY(waitUntil(
            [&] {
                m_camera->publish(makeJpeg({64, 48}));
                viewer.readUntil([](const std::string &d) { return !d.empty(); }, 20ms);
                body += viewer.takeData();
                parts += takeMjpegParts(body).size();
                return parts > 0;
            },
            10000));
        qInfo("under the flood, another machine's viewer had its first frame after %lld ms",
              qint64(clock.elapsed()));

        // A viewer on the flooding machine waits while the flood lasts.
        ShareClient neighbour;
        QVERIFY(neighbour.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(neighbour.readToEnd(10s));
        const auto refused = ShareResponse::parse(neighbour.data());
        QVERIFY(refused);
        QCOMPARE(refused->status, 503);
        QCOMPARE(refused->header("Referrer-Policy").value_or(""), std::string("no-referrer"));
        QCOMPARE(refused->header("X-Content-Type-Options").value_or(""), std::string("nosniff"));
        QCOMPARE(closedByServer(flood), 332);
    }

    void theListenQueueTakesABurst()
    {
        // A short queue drops the connects of a burst, and each dropped one waits a second or more for
        // the client's retry.
        const int backlog = listenBacklog(m_port);
        if (backlog < 0)
            QSKIP("the kernel's socket diagnostics are not available here");
        QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
        const int systemCap = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 128;
        QVERIFY2(backlog >= std::min(128, systemCap), qPrintable(QString::number(backlog)));
    }
};

QTEST_MAIN(TestShareFlood)
#include "tst_shareflood.moc"
