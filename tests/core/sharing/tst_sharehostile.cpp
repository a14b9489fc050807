// The share server under hostile or broken clients: garbage, oversized and dribbled requests, readers
// that stop reading. Each is answered or dropped within bounds while a normal client keeps being served.
// Meant to run under AddressSanitizer as well (see the asan preset). Floods of connections: tst_shareflood.

#include "camera/capture/framestream.h"
#include "log/loggingservice.h"
#include "shareclient.h"
#include "sharing/streamservice.h"
#include "testenv.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

using namespace camloom;
using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

const QString Token = QStringLiteral("Zz09-_abcdefGHIJKLmnopq");
// Built from Token during static initialisation. Objects in one file are initialised in the order
// they are written, so this must stay below Token.
const std::string TokenQuery = "token=" + Token.toStdString();

// The buffer writes straight into bytes, so the encoded image is complete once save() returns. A
// single flat colour compresses well, which keeps the result small even for large sizes.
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

// What the normal client saw while the server was being abused.
struct NormalClient
{
    // The thread reads this without a lock, so it has to be set before run().
    std::string from;
    // Written by one thread and read by another while both run, hence atomic, like the two
    // counters below.
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::atomic<int> failed{0};
    std::thread thread;

    // A failed QVERIFY returns from the test early, before its own finish(). Destroying a
    // std::thread that is still joinable would end the whole process, so it is stopped and joined
    // here. After a normal finish() it is no longer joinable and nothing happens.
    ~NormalClient()
    {
        if (thread.joinable())
            finish();
    }

    // The thread captures this, so the object must stay where it is until finish(). Call it once
    // per object: assigning over a running thread terminates the program.
    void run(int port)
    {
        thread = std::thread([this, port] {
            while (!stop) {
                ShareClient client(from);
                const bool ok = client.request(port, "/?" + TokenQuery) && client.readToEnd(5s);
                const auto response = ok ? ShareResponse::parse(client.data()) : std::nullopt;
                // The whole page is compared, so a truncated body counts as a failure just like a
                // refusal or a time-out.
                if (response && response->status == 200 && response->body == StreamService::ViewerPage)
                    ++served;
                else
                    ++failed;
                std::this_thread::sleep_for(20ms);
            }
        });
    }

    // The flag is looked at once per round, so join() may wait for a request in progress. Read the
    // counters after this call, when they no longer change.
    void finish()
    {
        stop = true;
        thread.join();
    }
};

} // namespace

class TestShareHostile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoggingService> m_log;
    std::unique_ptr<FrameStream> m_camera;
    // Declared last and so destroyed first: it is handed raw pointers to the log and the camera
    // above.
    std::unique_ptr<StreamService> m_service;
    int m_port = 0;

    // `requestTimeout` for a request to arrive, `timeout` for a reader to take the next bytes.
    void startService(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds timeout)
    {
        // Lets a test replace the service that init() started. The log and camera stay, but the
        // port changes, so clients must read m_port after this call.
        m_service.reset();
        ShareServerOptions o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free one; the real number comes back from start().
        o.port = 0;
        o.requestTimeout = requestTimeout;
        o.timeout = timeout;
        m_service = std::make_unique<StreamService>(m_log.get(), o);
        m_service->setToken(Token);
        m_service->setSources({m_camera.get()}, m_camera->deviceId());
        const auto started = m_service->start();
        QVERIFY(started);
        m_port = started->port;
    }

    // A failed QVERIFY returns from this helper only, not from the test. Both callers make it
    // their last step, so nothing runs on after a failure.
    void expectServed()
    {
        ShareClient client;
        QVERIFY(client.request(m_port, "/?" + TokenQuery));
        QVERIFY(client.readToEnd(5s));
        const auto response = ShareResponse::parse(client.data());
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no row inherits
    // connections from the one before.
    void init()
    {
        m_log = std::make_unique<LoggingService>();
        m_camera = std::make_unique<FrameStream>(QStringLiteral("ffmpeg_0"));
        startService(2s, 2s);
    }

    void cleanup()
    {
        m_service.reset();
        m_camera.reset();
        m_log.reset();
    }

    void randomRequestsAreAnsweredOrDropped()
    {
        constexpr int Requests = 10000;
        constexpr int Threads = 8;
        // Logged so that a failing run's bytes can be generated again. Each thread seeds its own
        // generator with seed + t, since std::mt19937 must not be shared between threads without a
        // lock.
        const unsigned seed = std::random_device{}();
        qInfo("seed %u", seed);
        // The flood comes from one machine, the viewers from another.
        if (!ShareClient::canConnectFrom("127.0.0.2"))
            QSKIP("this system has no loopback address but 127.0.0.1");

        std::string streamBody;
        ShareClient stream("127.0.0.2");
        QVERIFY(stream.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(stream.readHead(5s));
        // Body bytes may arrive together with the head; they are kept so the first frame part is
        // not cut.
        streamBody = ShareResponse::parse(stream.takeData())->body;

        NormalClient normal;
        normal.from = "127.0.0.2";
        normal.run(m_port);

        std::atomic<int> finished{0};
        std::atomic<int> hung{0};
        std::vector<std::thread> flood;
        for (int t = 0; t < Threads; ++t) {
            flood.emplace_back([&, t] {
                std::mt19937 random(seed + unsigned(t));
                const std::vector<std::string> starts = {"",
                                                         "GET ",
                                                         "GET /",
                                                         "HEAD /stream",
                                                         "POST / HTTP/1.1\r\n",
                                                         "GET /?token=",
                                                         "\x16\x03\x01"};
                // The threads share the work by stride: thread 0 takes 0, 8, 16 and so on, thread
                // 1 takes 1, 9, 17, which makes 1250 requests each.
                for (int i = t; i < Requests; i += Threads) {
                    std::string bytes = starts[random() % starts.size()];
                    // About one request in four may reach 11999 random bytes; the others stay
                    // below 600.
                    const std::size_t length = random() % 4 == 0 ? random() % 12000 : random() % 600;
                    for (std::size_t k = 0; k < length; ++k)
                        bytes.push_back(char(random() % 256));
                    // Half of them end like a request head, so the parser gets to see them.
                    if (random() % 2)
                        bytes += "\r\n\r\n";
                    ShareClient client;
                    if (client.connect(m_port)) {
                        // The result is ignored because the server may answer and close before
                        // taking all the bytes. Shutting down the write side then tells it that no
                        // more will come, while the answer can still be read.
                        client.send(bytes);
                        ::shutdown(client.fd(), SHUT_WR);
                        if (!client.readToEnd(5s))
                            ++hung;
                    } else {
                        ++hung;
                    }
                    // Counted on every path, failed connects included, because the publishing loop
                    // below ends only when all 10000 are in.
                    ++finished;
                }
            });
        }

        // The camera keeps publishing, and the stream client keeps receiving, all along.
        std::size_t parts = 0;
        while (finished < Requests) {
            m_camera->publish(makeJpeg({64, 48}));
            QCoreApplication::processEvents();
            // Returns as soon as data arrives, or after 30 ms, which also paces the publishing.
            stream.readUntil([](const std::string &d) { return !d.empty(); }, 30ms);
            streamBody += stream.takeData();
            parts += takeMjpegParts(streamBody).size();
        }
        // Everything is joined before the first check: a failing QCOMPARE returns at once, and
        // leaving with joinable threads would terminate the process.
        for (std::thread &thread : flood)
            thread.join();
        normal.finish();

        QCOMPARE(hung.load(), 0);
        QVERIFY(m_service->isRunning());
        QVERIFY(parts > 0);
        QVERIFY(!stream.peerClosed());
        QVERIFY(normal.served > 0);
        QCOMPARE(normal.failed.load(), 0);
        expectServed();
    }

    void malformedRequestsGetTheirAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray token = QByteArray::fromStdString(TokenQuery);
        QTest::newRow("64 KiB header")
            << "GET /?" + token + " HTTP/1.1\r\nX-Big: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n"
            << 431;
        // The 400 lines are 22 to 24 bytes each, 9490 in all, so the head is large though no
        // single line is long.
        QByteArray manyLines = "GET /?" + token + " HTTP/1.1\r\n";
        for (int i = 0; i < 400; ++i)
            manyLines += "X-Line-" + QByteArray::number(i) + ": 0123456789\r\n";
        QTest::newRow("many small header lines") << manyLines + "\r\n" << 431;
        QTest::newRow("dot dot") << "GET /../../etc/passwd?" + token + " HTTP/1.1\r\n\r\n" << 404;
        QTest::newRow("dot dot to stream") << "GET /x/../stream?" + token + " HTTP/1.1\r\n\r\n" << 404;
        // Expects 401 where the rows above get 404: the token is judged before the path. The
        // explicit QByteArray matches the column type, which a bare literal would not.
        QTest::newRow("dot dot without token") << QByteArray("GET /../stream HTTP/1.1\r\n\r\n") << 401;
        QTest::newRow("no version") << "GET /?" + token + "\r\n\r\n" << 400;
        QTest::newRow("unknown method") << "BREW /?" + token + " HTTP/1.1\r\n\r\n" << 400;
        QTest::newRow("body too large")
            << "POST /?" + token + " HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'x')
            << 413;
        // The length 13 is needed because the constructor would otherwise stop at the NUL, after
        // "GET /".
        QTest::newRow("nul in path") << QByteArray("GET /\0stream?", 13) + token + " HTTP/1.1\r\n\r\n" << 400;
    }

    void malformedRequestsGetTheirAnswer()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ShareClient client;
        QVERIFY(client.connect(m_port));
        // Not checked, since a refusal may come before the whole request has been taken.
        client.send(request.toStdString());
        QVERIFY(client.readToEnd(5s));
        const auto response = ShareResponse::parse(client.data());
        QVERIFY(response);
        QCOMPARE(response->status, status);
        // Refusals too: no referrer leaks the token onwards, and no browser guesses a type.
        QCOMPARE(response->header("Referrer-Policy").value_or(""), std::string("no-referrer"));
        QCOMPARE(response->header("X-Content-Type-Options").value_or(""), std::string("nosniff"));
        expectServed();
    }

    void dribbledAndIdleConnectionsTimeOut_data()
    {
        QTest::addColumn<bool>("dribble");
        QTest::newRow("a byte every half second") << true;
        QTest::newRow("idle") << false;
    }

    void dribbledAndIdleConnectionsTimeOut()
    {
        QFETCH(bool, dribble);
        // Only the request time-out (2 s) can end the connection while the request is being dribbled:
        // a reader may stall for a minute.
        startService(2s, 60s);
        NormalClient normal;
        normal.run(m_port);
        ShareClient slow;
        QVERIFY(slow.connect(m_port));
        // A byte every half second: the whole request would take half a minute, and each byte would
        // keep it alive if the server counted from the latest one.
        const std::string request = "GET /?" + TokenQuery + " HTTP/1.1\r\nHost: x\r\n\r\n";
        std::size_t sent = 0;
        // The request has 57 bytes, so the loop could last 28.5 s. With the 2 s limit it should
        // stop after four or five bytes. In the idle row nothing is sent and the index merely
        // counts the waits.
        for (std::size_t i = 0; i < request.size() && slow.data().empty() && !slow.peerClosed(); ++i) {
            if (dribble)
                sent += slow.send(request.substr(i, 1)) ? 1 : 0;
            slow.readUntil([](const std::string &d) { return !d.empty(); }, 500ms);
        }
        QVERIFY(slow.readToEnd(5s));
        // Shows that the 408 answered an unfinished request. The idle row passes trivially with
        // sent at 0.
        QVERIFY2(sent < request.size(), "the request got through in full");
        const auto response = ShareResponse::parse(slow.data());
        QVERIFY(response);
        QCOMPARE(response->status, 408);
        QCOMPARE(response->header("Referrer-Policy").value_or(""), std::string("no-referrer"));
        QCOMPARE(response->header("X-Content-Type-Options").value_or(""), std::string("nosniff"));
        normal.finish();
        QVERIFY(normal.served > 0);
        QCOMPARE(normal.failed.load(), 0);
    }

    void aReaderThatStopsIsDroppedAfterTheTimeOut()
    {
        // The zero bytes are padding: at over 300 KiB a frame, the socket buffers between server
        // and client fill quickly and the server's writes stall.
        const QByteArray big = makeJpeg({1280, 720}) + QByteArray(300 * 1024, '\0');
        ShareClient stalled;
        // A small receive buffer makes the client's side fill sooner.
        int size = 4096;
        QVERIFY(stalled.request(m_port, "/stream?" + TokenQuery));
        ::setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // Wait for the client to be counted first; otherwise the check for 0 below could pass
        // before the stream had begun.
        QVERIFY(waitUntil([&] { return m_service->clientCount() == 1; }));
        // Frames keep coming, the client takes none: after the 2 s time-out the server lets it go.
        QVERIFY(waitUntil(
            [&] {
                // Publishing happens inside the condition, so each poll offers a new frame. The 8
                // s limit leaves room for the buffers to fill before the 2 s time-out runs.
                m_camera->publish(big);
                QTest::qWait(30);
                return m_service->clientCount() == 0;
            },
            8000));
        QVERIFY(m_log->exportText().contains(QLatin1String("Client disconnected (0 remaining)")));
    }
};

QTEST_MAIN(TestShareHostile)
#include "tst_sharehostile.moc"
