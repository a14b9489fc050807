// The share server against a real HTTP client on 127.0.0.1: what each path answers, byte for byte, who
// gets in, what the log says, and how the server ends.

#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/localsource.h"
#include "log/loggingservice.h"
#include "shareclient.h"
#include "sharing/sharetoken.h"
#include "sharing/streamservice.h"
#include "testenv.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <thread>

using namespace camloom;
using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

// A fixed token of 22 characters, mixed in case, so that the refusal rows can differ from it in
// one respect at a time.
const QString Token = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv");
// Built from Token, which works because objects in one source file are initialised in the order
// they are written; it has to stay below it.
const std::string TokenQuery = "token=" + Token.toStdString();

// Makes frames that can be told apart by their bytes. The number sets the hue, (number * 37) %
// 360, so 1 gives 37 and 10 gives 370 % 360 = 10, and it is also drawn in the middle of the
// picture.
QByteArray makeJpeg(int number, QSize size = {160, 120})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((number * 37) % 360, 200, 220));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    // The painter has to let go of the image before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return bytes;
}

} // namespace

// Each test gets its own log, camera and running service from init(). A test that needs other
// options drops m_service and starts another one, while the log and the camera stay.
class TestShareServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoggingService> m_log;
    std::unique_ptr<StreamService> m_service;
    std::unique_ptr<FrameStream> m_camera;
    int m_port = 0;

    // Port 0 takes any free port, and the fixed interface list keeps the real network of the test
    // machine out of the results. Only the time-out varies between callers.
    ShareServerOptions options(std::chrono::milliseconds timeout = 10s) const
    {
        ShareServerOptions o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.timeout = timeout;
        o.listInterfaces = [] {
            return InterfaceListing{{{QHostAddress(QStringLiteral("192.168.1.20"))}}, {}};
        };
        return o;
    }

    // The token and the camera are set before start(), so the server knows both by the time the
    // first request can arrive. The port is read from the result of the start, since the options
    // ask for port 0.
    void startService(ShareServerOptions o)
    {
        m_service = std::make_unique<StreamService>(m_log.get(), std::move(o));
        m_service->setToken(Token);
        m_service->setSources({m_camera.get()}, m_camera->deviceId());
        const auto started = m_service->start();
        QVERIFY(started);
        m_port = started->port;
    }

    QStringList messages() const
    {
        QStringList out;
        // Kept in a named const list so that the loop walks one snapshot and does not detach it.
        const QList<LogEntry> entries = m_log->entries();
        for (const LogEntry &entry : entries)
            out.append(entry.message);
        return out;
    }

    // Waits for a log line that may be written some time after the client call that causes it. The
    // whole message has to match, and a line logged earlier counts as well, so wait for a text
    // that is new at that point, such as one with the next client count.
    bool waitLogged(const QString &message, int timeoutMs = 5000) const
    {
        return waitUntil([&] { return messages().contains(message); }, timeoutMs);
    }

    // Requests a stream and reads its head; `body` gets whatever came after the head.
    bool openStream(ShareClient &client, const std::string &target, std::string &body)
    {
        if (!client.request(m_port, target) || !client.readHead(5s))
            return false;
        // takeData() empties the client, and the read may have gone past the head into the first
        // part. Those bytes are handed on in `body`; dropping them would leave the next parse
        // starting in the middle of a part.
        const auto response = ShareResponse::parse(client.takeData());
        body = response->body;
        return response->status == 200;
    }

    // Publishes frames until the client has received `count` parts, spinning the event loop meanwhile.
    std::vector<MjpegPart> receiveParts(ShareClient &client, std::string &body, std::size_t count,
                                        const std::function<QByteArray(int)> &frameFor)
    {
        std::vector<MjpegPart> parts;
        // Gives up after 400 rounds, so a server that sends nothing yields a short list and not a
        // hang. With up to 25 ms of waiting per read that is roughly 10 s. Callers check the size
        // of the result.
        for (int attempt = 0; parts.size() < count && attempt < 400; ++attempt) {
            // The number passed is the count of parts received so far, so it moves on only when
            // something has arrived; until then the same frame is published again.
            m_camera->publish(frameFor(int(parts.size())));
            QCoreApplication::processEvents();
            client.readUntil([](const std::string &d) { return d.size() > 0; }, 25ms);
            // Appended, not assigned: a part can be spread over several reads, and its beginning
            // waits in `body` until the rest is there.
            body += client.takeData();
            for (MjpegPart &part : takeMjpegParts(body))
                parts.push_back(std::move(part));
        }
        return parts;
    }

private Q_SLOTS:
    void init()
    {
        m_log = std::make_unique<LoggingService>();
        m_camera = std::make_unique<FrameStream>(QStringLiteral("ffmpeg_0"));
        startService(options());
    }

    // The service goes first because it was given plain pointers to both the camera and the log,
    // then the camera, and the log last.
    void cleanup()
    {
        m_service.reset();
        m_camera.reset();
        m_log.reset();
    }

    void pageShowsTheStreamAndSetsTheCookie()
    {
        ShareClient client;
        QVERIFY(client.request(m_port, "/?" + TokenQuery));
        // Reading to the end works here because the page response finishes, unlike /stream, where
        // the tests read only the head.
        QVERIFY(client.readToEnd(5s));
        const auto response = ShareResponse::parse(client.data());
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QCOMPARE(response->header("Content-Type").value_or(""), std::string("text/html"));
        // Compared with the number of body bytes actually received, so a length that is too large
        // or too small fails.
        QCOMPARE(response->header("Content-Length").value_or(""), std::to_string(response->body.size()));
        const std::string cookie = response->header("Set-Cookie").value_or("");
        QCOMPARE(cookie, "camloom_share=" + Token.toStdString() + "; HttpOnly; SameSite=Strict; Path=/");
        // The page holds the token's cookie: no cache keeps it, no referrer passes the address on.
        QCOMPARE(response->header("Cache-Control").value_or(""), std::string("no-store"));
        QCOMPARE(response->header("Referrer-Policy").value_or(""), std::string("no-referrer"));
        QCOMPARE(response->header("X-Content-Type-Options").value_or(""), std::string("nosniff"));

        // What the page loads is the stream alone, as an image, and nothing else: no script.
        const QString page = QString::fromStdString(response->body);
        QVERIFY(page.contains(QLatin1String("<html>")) && page.contains(QLatin1String("</html>")));
        QVERIFY(!page.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        // Group 2 is the value between the quotes of every src or href, so the list compared below
        // holds all that the page refers to through those attributes.
        static const QRegularExpression references(QStringLiteral("\\b(src|href)\\s*=\\s*\"([^\"]*)\""));
        QStringList loaded;
        for (const QRegularExpressionMatch &match : references.globalMatch(page))
            loaded.append(match.captured(2));
        QCOMPARE(loaded, QStringList{QStringLiteral("/stream")});
        QVERIFY(QRegularExpression(QStringLiteral("<img\\s[^>]*src=\"/stream\"")).match(page).hasMatch());

        // The policy lets the page do exactly that: its own stream as an image and its inline style
        // attributes; everything else (script included) falls back to none.
        QMap<QString, QStringList> policy;
        // A missing header becomes an empty string and so an empty policy, which then fails at the
        // first comparison.
        const QString header =
            QString::fromStdString(response->header("Content-Security-Policy").value_or(""));
        for (const QString &directive : header.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QStringList words = directive.simplified().split(QLatin1Char(' '));
            // The first word is the directive and the rest its sources: "img-src 'self'" is stored
            // as img-src with the list 'self'. The list is passed by reference, so what is stored
            // has lost its first word whichever argument is evaluated first.
            policy.insert(words.takeFirst(), words);
        }
        QCOMPARE(policy.value(QStringLiteral("default-src")), QStringList{QStringLiteral("'none'")});
        QCOMPARE(policy.value(QStringLiteral("img-src")), QStringList{QStringLiteral("'self'")});
        QCOMPARE(policy.value(QStringLiteral("style-src")), QStringList{QStringLiteral("'unsafe-inline'")});
        QVERIFY(!policy.contains(QStringLiteral("script-src")));
        QVERIFY(page.contains(QLatin1String("style=\"")));

        // Followed as a browser does, with the cookie and without the token, the image is the stream.
        ShareClient image;
        // Cuts the Set-Cookie value at its first semicolon: a browser sends back just name=value,
        // without HttpOnly, SameSite and Path.
        QVERIFY(image.request(m_port, loaded.constFirst().toStdString(),
                              "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n"));
        QVERIFY(image.readHead(5s));
        const auto stream = ShareResponse::parse(image.data());
        QCOMPARE(stream->status, 200);
        QCOMPARE(stream->header("Content-Type").value_or(""),
                 std::string("multipart/x-mixed-replace; boundary=frame"));
    }

    void streamHeadersComeInOrder()
    {
        ShareClient client;
        QVERIFY(client.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(client.readHead(5s));
        // The 4 added to the position keeps the blank line that ends the head, and leaves out any
        // body bytes that came with it.
        const std::string head = client.data().substr(0, client.data().find("\r\n\r\n") + 4);
        // Compares the head as raw text and not through the parser, so the order, the spelling and
        // the line ends count, and an additional header fails too.
        QCOMPARE(head, std::string("HTTP/1.1 200 OK\r\n"
                                   "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                                   "Cache-Control: no-cache\r\n"
                                   "Connection: close\r\n"
                                   "Pragma: no-cache\r\n"
                                   "Referrer-Policy: no-referrer\r\n"
                                   "X-Content-Type-Options: nosniff\r\n"
                                   "\r\n"));
        // Kept open: nothing ends it while no frame comes.
        QVERIFY(!client.readToEnd(300ms));
    }

    void headAnswersLikeGetWithoutBody_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("page") << QStringLiteral("/");
        QTest::newRow("stream") << QStringLiteral("/stream");
    }

    void headAnswersLikeGetWithoutBody()
    {
        QFETCH(QString, path);
        const std::string target = path.toStdString() + "?" + TokenQuery;
        ShareClient head;
        QVERIFY(head.request(m_port, target, {}, "HEAD"));
        // Even for /stream the HEAD response has to end by itself, as there is nothing to send
        // after the headers.
        QVERIFY(head.readToEnd(5s));
        const auto headAnswer = ShareResponse::parse(head.data());
        QVERIFY(headAnswer);
        QVERIFY(headAnswer->body.empty());

        ShareClient get;
        QVERIFY(get.request(m_port, target));
        // Reads just the head, because a GET of /stream stays open and reading to the end would
        // time out.
        QVERIFY(get.readHead(5s));
        const auto getAnswer = ShareResponse::parse(get.data());
        QVERIFY(getAnswer);
        QCOMPARE(headAnswer->status, 200);
        QCOMPARE(headAnswer->status, getAnswer->status);
        // Turns the headers into one text in the order received, so that a different order fails
        // as well and a mismatch is printed readably.
        const auto text = [](const ShareResponse &response) {
            QString out;
            for (const auto &[name, value] : response.headers)
                out += QString::fromStdString(name + ": " + value + "\n");
            return out;
        };
        QCOMPARE(text(*headAnswer), text(*getAnswer));
        // The HEAD request was sent and answered before the GET, so a line logged for it would be
        // there, or would have pushed the count to 2, once the line of the GET appears.
        if (path == QLatin1String("/stream")) {
            // Only the GET became a client.
            QVERIFY(waitLogged(QStringLiteral("Client connected (1 total)")));
            QCOMPARE(messages().filter(QStringLiteral("Client connected")).size(), 1);
        }
    }

    // Each row is requested with a valid token, so the 404 is about the method and the path alone.
    // Paths are matched exactly as sent: a further slash, dot segments or capital letters do not
    // lead to the page or the stream.
    void otherPathsAreNotFound_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("trailing slash") << "GET"
                                        << "/stream/";
        QTest::newRow("double slash") << "GET"
                                      << "//";
        QTest::newRow("other file") << "GET"
                                    << "/index.html";
        QTest::newRow("dot dot") << "GET"
                                 << "/../stream";
        QTest::newRow("upper case") << "GET"
                                    << "/STREAM";
        QTest::newRow("post page") << "POST"
                                   << "/";
        QTest::newRow("head other") << "HEAD"
                                    << "/favicon.ico";
    }

    void otherPathsAreNotFound()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        ShareClient client;
        QVERIFY(client.request(m_port, path.toStdString() + "?" + TokenQuery, {}, method.toStdString()));
        QVERIFY(client.readToEnd(5s));
        const auto response = ShareResponse::parse(client.data());
        QVERIFY(response);
        QCOMPARE(response->status, 404);
        // HEAD gets the same status, but no body even for an error.
        QCOMPARE(response->body, std::string(method == QLatin1String("HEAD") ? "" : "Route not found"));
    }

    void requestsWithoutTheTokenAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cookie");
        // The same letters in another case. The check avoids a row that would equal the token: a
        // token already in capitals is turned to lower case instead.
        const QString wrongCase = Token.toUpper() == Token ? Token.toLower() : Token.toUpper();
        QTest::newRow("no token") << "/stream" << QString();
        QTest::newRow("no token, page") << "/" << QString();
        // Differs in the first character only and keeps the length, so the comparison of the
        // contents has to refuse it.
        QTest::newRow("wrong token") << "/stream?token=ZbCdEfGhIjKlMnOpQrStUv" << QString();
        // One character short, 21 of 22: a correct beginning is not enough. The next row has 23,
        // the full token with one more letter, which must not pass either.
        QTest::newRow("too short") << "/stream?token=AbCdEfGhIjKlMnOpQrStU" << QString();
        QTest::newRow("too long") << "/stream?token=AbCdEfGhIjKlMnOpQrStUvW" << QString();
        QTest::newRow("wrong case") << "/stream?token=" + wrongCase << QString();
        QTest::newRow("empty") << "/stream?token=" << QString();
        QTest::newRow("wrong cookie") << "/stream"
                                      << "camloom_share=ZbCdEfGhIjKlMnOpQrStUv";
        // The right token under another cookie name: the name counts as much as the value.
        QTest::newRow("other cookie name") << "/stream"
                                           << "share=" + Token;
        // Answers 401 and not 404: the token is checked before the path, so a caller without it
        // does not learn which paths exist.
        QTest::newRow("unknown path") << "/secret" << QString();
    }

    void requestsWithoutTheTokenAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, cookie);
        ShareClient client;
        const std::string headers =
            cookie.isEmpty() ? std::string() : "Cookie: " + cookie.toStdString() + "\r\n";
        QVERIFY(client.request(m_port, path.toStdString(), headers));
        QVERIFY(client.readToEnd(5s));
        const auto response = ShareResponse::parse(client.data());
        QVERIFY(response);
        QCOMPARE(response->status, 401);
        // A refusal must not hand out the cookie, which would let the next request in.
        QVERIFY(!response->header("Set-Cookie"));
        QCOMPARE(response->header("Referrer-Policy").value_or(""), std::string("no-referrer"));
        // Checking that something was not logged needs a short wait, in which a late line could
        // still appear.
        QTest::qWait(50);
        QVERIFY(!messages().join('\n').contains(QLatin1String("Client connected")));
    }

    void cookieFromThePageAdmitsTheStream()
    {
        ShareClient page;
        QVERIFY(page.request(m_port, "/?" + TokenQuery));
        QVERIFY(page.readToEnd(5s));
        const std::string setCookie = ShareResponse::parse(page.data())->header("Set-Cookie").value_or("");
        const std::string cookie = setCookie.substr(0, setCookie.find(';'));
        QVERIFY(!cookie.empty());

        ShareClient stream;
        // Another cookie comes first, so the server has to look through the whole Cookie header
        // and not only at its beginning.
        QVERIFY(stream.request(m_port, "/stream", "Cookie: theme=dark; " + cookie + "\r\n"));
        QVERIFY(stream.readHead(5s));
        QCOMPARE(ShareResponse::parse(stream.data())->status, 200);
        QVERIFY(waitLogged(QStringLiteral("Client connected (1 total)")));
    }

    void partsCarryThePublishedFramesUnchanged()
    {
        ShareClient client;
        std::string body;
        QVERIFY(openStream(client, "/stream?" + TokenQuery, body));
        // The frames are published only once the stream is a registered client; one published
        // earlier could be missed, and the loop below publishes each only once.
        QVERIFY(waitLogged(QStringLiteral("Client connected (1 total)")));

        // One frame at a time, each waited for: a client that keeps up gets every frame.
        for (int n = 0; n < 5; ++n) {
            const QByteArray jpeg = makeJpeg(n);
            m_camera->publish(jpeg);
            std::vector<MjpegPart> parts;
            // Ends on a complete part or on malformed data. The second makes a broken stream fail
            // at the size check below at once and not after the full 5 s.
            QVERIFY(waitUntil(
                [&] {
                    client.readUntil([](const std::string &d) { return !d.empty(); }, 10ms);
                    body += client.takeData();
                    bool malformed = false;
                    for (MjpegPart &part : takeMjpegParts(body, &malformed))
                        parts.push_back(std::move(part));
                    return !parts.empty() || malformed;
                },
                5000));
            // Exactly one part per published frame: a repeated frame would show up here.
            QCOMPARE(parts.size(), std::size_t(1));
            QCOMPARE(parts[0].headers.size(), std::size_t(2));
            QCOMPARE(parts[0].headers[0],
                     std::make_pair(std::string("Content-Type"), std::string("image/jpeg")));
            QCOMPARE(parts[0].headers[1],
                     std::make_pair(std::string("Content-Length"), std::to_string(jpeg.size())));
            // Plain QVERIFY on the bytes, since a failed comparison would print binary data.
            QVERIFY(parts[0].body == jpeg.toStdString());
        }
        // Nothing may be left after the last part: stray bytes between or after the parts would
        // stay behind in `body`.
        QVERIFY(body.empty());
    }

    void partsAreTheFramesTheCaptureProduced()
    {
        // A real capture: ffmpeg (behind the fake) encodes Motion-JPEG, the splitter cuts it.
        TestEnv env;
        // Set up before the camera service is used, so that both the device listing and the
        // capture run against the fake.
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        FFmpegCameraService ffmpeg(m_log.get(), LocalSource::create(QStringLiteral("avfoundation")));
        // Enumerating is a coroutine; waitFor() spins the event loop until its result is there.
        const QList<CameraDevice> devices = QCoro::waitFor(ffmpeg.enumerateDevices());
        QVERIFY(!devices.isEmpty());
        QPointer<FrameStream> capture = ffmpeg.startCapture(devices.first());
        QVERIFY(capture);
        QList<QByteArray> captured;
        // Connected before the stream becomes the server's source, so each frame the server can
        // pass on from here is also recorded for the comparison.
        connect(capture, &FrameStream::frameReady, this,
                [&](const QByteArray &jpeg) { captured.append(jpeg); });
        // Replaces the camera from init() while the server runs; requests without a camera name
        // now get the capture.
        m_service->setSources({capture.data()}, capture->deviceId());

        ShareClient client;
        std::string body;
        QVERIFY(openStream(client, "/stream?" + TokenQuery, body));
        std::vector<MjpegPart> parts;
        QVERIFY(waitUntil(
            [&] {
                client.readUntil([](const std::string &d) { return !d.empty(); }, 10ms);
                body += client.takeData();
                for (MjpegPart &part : takeMjpegParts(body))
                    parts.push_back(std::move(part));
                // Fifteen parts are enough to see an order. The wait is long because a real
                // process has to start and encode them.
                return parts.size() >= 15;
            },
            20000));
        // The connected lambda writes to a local list, so the capture is shut down while that list
        // still exists.
        ffmpeg.shutdown();

        // Every part is one of the captured frames, unchanged, and they come in capture order.
        qsizetype next = 0;
        // The search for each part starts just after the match of the previous one. Parts matching
        // captured frames 0, 2 and 5 pass, because a client may miss frames; going back from 5 to
        // 2 finds nothing, gives -1 and fails.
        for (const MjpegPart &part : parts) {
            const QByteArray bytes = QByteArray::fromStdString(part.body);
            const qsizetype at = captured.indexOf(bytes, next);
            QVERIFY2(at >= 0, "a part that the capture never produced, or out of order");
            // The second header of a part is its Content-Length.
            QCOMPARE(part.headers[1].second, std::to_string(bytes.size()));
            next = at + 1;
        }
    }

    void clientCountsAreLogged()
    {
        ShareClient first;
        QVERIFY(first.request(m_port, "/stream?" + TokenQuery));
        // The second client connects only after the first is logged, which fixes the totals at 1
        // and then 2.
        QVERIFY(waitLogged(QStringLiteral("Client connected (1 total)")));
        ShareClient second;
        QVERIFY(second.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(waitLogged(QStringLiteral("Client connected (2 total)")));
        QCOMPARE(m_service->clientCount(), 2);

        // Noticed without a frame to send.
        first.close();
        // No frame is published in this test, so the server has to see the closed connection
        // itself and not through a failed write.
        QVERIFY(waitLogged(QStringLiteral("Client disconnected (1 remaining)")));
        second.close();
        QVERIFY(waitLogged(QStringLiteral("Client disconnected (0 remaining)")));
        QCOMPARE(m_service->clientCount(), 0);
    }

    void stopEndsOpenStreamsAtOnce()
    {
        // A long time-out: only stop() can end these responses within the wait below.
        m_service.reset();
        startService(options(60s));
        ShareClient first, second;
        QVERIFY(first.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(second.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(waitLogged(QStringLiteral("Client connected (2 total)")));
        m_camera->publish(makeJpeg(1));

        m_service->stop();
        // Reading to the end succeeds only when the server closes the connection, so both streams
        // have ended here.
        QVERIFY(first.readToEnd(3s));
        QVERIFY(second.readToEnd(3s));
        QVERIFY(!m_service->isRunning());
        QVERIFY(!m_service->config().enabled);
        QCOMPARE(m_service->clientCount(), 0);
        // The last three lines show the order: each client is counted out before the server
        // reports that it has stopped, so that line always comes last.
        const QStringList tail = messages().mid(messages().size() - 3);
        QCOMPARE(tail, QStringList({QStringLiteral("Client disconnected (1 remaining)"),
                                    QStringLiteral("Client disconnected (0 remaining)"),
                                    QStringLiteral("MJPEG server stopped")}));

        // Nothing listens any more: not even a refusal comes from the port. And stopping again neither
        // logs nor fails.
        ShareClient late;
        // The connection is expected to fail. If it succeeds, a request is sent all the same so
        // that the failure message can show what answered.
        if (late.connect(m_port)) {
            late.send("GET /?" + TokenQuery + " HTTP/1.1\r\n\r\n");
            late.readToEnd(2s);
            QFAIL(qPrintable("still listening after stop(); it answered: " +
                             QString::fromStdString(late.data())));
        }
        const int logged = m_log->entries().size();
        m_service->stop();
        // Gives a line logged late by the second stop() the chance to appear before the counts are
        // compared.
        QTest::qWait(20);
        QCOMPARE(m_log->entries().size(), logged);
    }

    void startWhileRunningIsRefused()
    {
        // The second start returns nothing and only warns. The running server is left alone, which
        // the page request on the same port confirms.
        QVERIFY(!m_service->start());
        const LogEntry last = m_log->entries().constLast();
        QCOMPARE(last.level, LogLevel::Warn);
        QCOMPARE(last.message, QStringLiteral("Server already running"));
        QVERIFY(m_service->isRunning());
        ShareClient client;
        QVERIFY(client.request(m_port, "/?" + TokenQuery));
        QVERIFY(client.readToEnd(5s));
        QCOMPARE(ShareResponse::parse(client.data())->status, 200);
    }

    void startedLineNamesTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("address") << QStringLiteral("192.168.1.20");
        QTest::newRow("none") << QString();
    }

    void startedLineNamesTheAddress()
    {
        QFETCH(QString, address);
        m_service.reset();
        ShareServerOptions o = options();
        o.listInterfaces = [address] {
            InterfaceListing listing;
            // The loopback interface comes first in both rows, so the address has to be picked by
            // rule and not by position. In the "none" row it is all there is, and must not be
            // reported.
            listing.interfaces.append({QHostAddress(QStringLiteral("127.0.0.1"))});
            if (!address.isEmpty())
                listing.interfaces.append({QHostAddress(address)});
            return listing;
        };
        m_service = std::make_unique<StreamService>(m_log.get(), o);
        // No token or camera has been set on this service: starting depends on neither.
        const auto started = m_service->start();
        QVERIFY(started);
        QCOMPARE(started->localIp, address.isEmpty() ? QString() : address);
        // QCOMPARE takes a null and an empty string as equal, so the null check is made
        // separately: no address means a null string.
        QVERIFY(started->localIp.isNull() == address.isEmpty());
        QCOMPARE(m_service->config(), (StreamConfig{true, started->port, 75}));
        QCOMPARE(messages().constLast(), QStringLiteral("MJPEG server started on %1:%2")
                                             .arg(address.isEmpty() ? QStringLiteral("unknown") : address)
                                             .arg(started->port));
    }

    void takenPortFailsTheStart()
    {
        QTcpServer holder;
        // Port 0 by default: the system picks a free port, which the service is then told to use
        // while it is still held.
        QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        m_service.reset();
        ShareServerOptions o = options();
        o.port = holder.serverPort();
        m_service = std::make_unique<StreamService>(m_log.get(), o);
        QVERIFY(!m_service->start());
        QVERIFY(!m_service->isRunning());
        QVERIFY(!m_service->config().enabled);
        // The failure leaves an error as the last line, with the system's reason after the colon
        // and no "started" line after it.
        const LogEntry last = m_log->entries().constLast();
        QCOMPARE(last.level, LogLevel::Error);
        QCOMPARE(last.message, QStringLiteral("Failed to start server: Address already in use"));
    }

    void takenPortOnEveryInterfaceFailsTheProductStart()
    {
        // The product listens on port 7373 of every IPv4 interface.
        const ShareServerOptions product;
        QCOMPARE(product.port, 7373);
        QCOMPARE(product.bindAddress, QStringLiteral("0.0.0.0"));

        // The product's options on a port of this test's own, held by someone else on every interface.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4));
        // Keeps every default except the port. The clash is tested on the default bind address
        // without needing port 7373 to be free on the test machine.
        ShareServerOptions o = product;
        o.port = holder.serverPort();
        // A second service next to the one from init(). They share the log, but not the port, so
        // the failure comes from the holder alone.
        StreamService service(m_log.get(), o);
        service.setToken(Token);
        QVERIFY(!service.start());
        QVERIFY(!service.isRunning());
        QCOMPARE(m_log->entries().constLast().message,
                 QStringLiteral("Failed to start server: Address already in use"));
    }

    void newTokenEndsConnectionsOfTheOldOne()
    {
        ShareClient old;
        QVERIFY(old.request(m_port, "/stream?" + TokenQuery));
        // The old stream has to be counted before the token changes, or there would be no
        // connection for the change to end.
        QVERIFY(waitLogged(QStringLiteral("Client connected (1 total)")));

        const QString fresh = ShareToken::generate();
        // Set while the server runs. The requests below use the same port, so the new token takes
        // effect without a restart: the old one gets 401 and the new one 200.
        m_service->setToken(fresh);
        QVERIFY(old.readToEnd(3s));
        QVERIFY(waitLogged(QStringLiteral("Client disconnected (0 remaining)")));

        ShareClient again;
        QVERIFY(again.request(m_port, "/?" + TokenQuery));
        QVERIFY(again.readToEnd(5s));
        QCOMPARE(ShareResponse::parse(again.data())->status, 401);
        ShareClient renewed;
        QVERIFY(renewed.request(m_port, "/?token=" + fresh.toStdString()));
        QVERIFY(renewed.readToEnd(5s));
        QCOMPARE(ShareResponse::parse(renewed.data())->status, 200);
    }

    void cameraIsChosenPerRequest()
    {
        FrameStream other(QStringLiteral("ffmpeg_1"));
        // Two cameras, the second as default. It is not the first in the list, so a server that
        // simply took the first would fail below.
        m_service->setSources({m_camera.get(), &other}, QStringLiteral("ffmpeg_1"));
        const QByteArray ofFirst = makeJpeg(1);
        const QByteArray ofOther = makeJpeg(2);

        ShareClient byDefault, explicitFirst;
        std::string defaultBody, firstBody;
        QVERIFY(openStream(byDefault, "/stream?" + TokenQuery, defaultBody));
        // The name in the query wins over the default; both streams are open at the same time on
        // the same server.
        QVERIFY(openStream(explicitFirst, "/stream?camera=ffmpeg_0&" + TokenQuery, firstBody));
        QVERIFY(waitLogged(QStringLiteral("Client connected (2 total)")));
        std::vector<MjpegPart> defaultParts, firstParts;
        QVERIFY(waitUntil(
            [&] {
                // Both cameras publish in every round, so each client could receive the wrong
                // picture if the streams were mixed up.
                m_camera->publish(ofFirst);
                other.publish(ofOther);
                QCoreApplication::processEvents();
                // The tuples hold pointers because an initializer list gives access to const
                // copies; through the pointers each client's own body and part list are still the
                // ones changed.
                for (auto [client, body, parts] : {std::tuple(&byDefault, &defaultBody, &defaultParts),
                                                   std::tuple(&explicitFirst, &firstBody, &firstParts)}) {
                    client->readUntil([](const std::string &d) { return !d.empty(); }, 10ms);
                    *body += client->takeData();
                    for (MjpegPart &part : takeMjpegParts(*body))
                        parts->push_back(std::move(part));
                }
                // Two parts each, so that a single right frame at the beginning is not taken as
                // proof.
                return defaultParts.size() >= 2 && firstParts.size() >= 2;
            },
            5000));
        for (const MjpegPart &part : defaultParts)
            QVERIFY(part.body == ofOther.toStdString());
        for (const MjpegPart &part : firstParts)
            QVERIFY(part.body == ofFirst.toStdString());

        ShareClient unknown;
        // The token is valid here, so the 404 is about the camera: an unknown name does not fall
        // back to the default.
        QVERIFY(unknown.request(m_port, "/stream?camera=ffmpeg_9&" + TokenQuery));
        QVERIFY(unknown.readToEnd(5s));
        QCOMPARE(ShareResponse::parse(unknown.data())->status, 404);

        // The explicit stream ends with its camera; the default one waits for the next default.
        other.close();
        // Closing the stream is enough to take it off the list; setSources() is not called again.
        // The wait is there because the removal need not be immediate.
        QVERIFY(waitUntil([&] { return !m_service->frames().hasCamera(QStringLiteral("ffmpeg_1")); }));
        QVERIFY(!byDefault.readToEnd(300ms));
        m_camera->close();
        // Polled in short reads, so that waitUntil() can let the server's work run between them.
        QVERIFY(waitUntil([&] { return explicitFirst.readToEnd(10ms); }, 3000));
    }

    void aClientThatStopsReadingHoldsNoOneBack()
    {
        // A large frame fills the stalled client's socket buffers quickly.
        const QByteArray big = makeJpeg(7, {1280, 720}) + QByteArray(200 * 1024, '\0');
        ShareClient stalled, reader;
        QVERIFY(stalled.request(m_port, "/stream?" + TokenQuery));
        // A receive buffer of about 4 KiB is far smaller than one frame. The stalled client never
        // reads, so data for it soon backs up on the server's side. The option is set after the
        // request because the socket exists only then.
        int size = 4096;
        ::setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        std::string body;
        QVERIFY(openStream(reader, "/stream?" + TokenQuery, body));
        QVERIFY(waitLogged(QStringLiteral("Client connected (2 total)")));
        // The reader gets all its parts while the other client is stuck. Sending to one client
        // must not wait for another, or this loop would run out of rounds.
        const std::vector<MjpegPart> parts = receiveParts(reader, body, 20, [&](int) { return big; });
        QCOMPARE(parts.size(), std::size_t(20));
        QVERIFY(parts.back().body == big.toStdString());
        // The stalled client is still counted: being slow has not got it disconnected by this
        // point.
        QCOMPARE(m_service->clientCount(), 2);
    }

    void localIpRules_data()
    {
        QTest::addColumn<QList<QList<QHostAddress>>>("interfaces");
        QTest::addColumn<QString>("expected");
        using A = QHostAddress;
        QTest::newRow("nothing") << QList<QList<A>>{} << QString();
        QTest::newRow("loopback only") << QList<QList<A>>{{A("127.0.0.1")}, {A("127.1.2.3")}} << QString();
        // Addresses starting with 169.254 are assigned by a device to itself when no network gives
        // it one, so they are passed over.
        QTest::newRow("link-local only") << QList<QList<A>>{{A("169.254.10.20")}} << QString();
        // Neither the link-local nor the global IPv6 address is taken: only IPv4 counts.
        QTest::newRow("ipv6 only") << QList<QList<A>>{{A("fe80::1"), A("2001:db8::5")}} << QString();
        QTest::newRow("skips to the first usable")
            << QList<QList<A>>{{A("127.0.0.1")},
                               {A("fe80::2"), A("169.254.1.1"), A("10.0.0.7")},
                               {A("192.168.1.2")}}
            << "10.0.0.7";
        // The order of the list decides, not the numeric value or the kind of private network.
        QTest::newRow("interface order wins")
            << QList<QList<A>>{{A("192.168.50.1")}, {A("10.0.0.1")}} << "192.168.50.1";
        // One below the link-local range, which guards against a rule that matches too much of the
        // address.
        QTest::newRow("near link-local is fine") << QList<QList<A>>{{A("169.253.0.1")}} << "169.253.0.1";
    }

    void localIpRules()
    {
        QFETCH(QList<QList<QHostAddress>>, interfaces);
        QFETCH(QString, expected);
        // The choice is a static function of the list alone, so these rows need no particular
        // server or network.
        QCOMPARE(StreamService::pickLocalIp(interfaces), expected);
    }

    void failedInterfaceListingIsLogged()
    {
        ShareServerOptions o = options();
        o.listInterfaces = [] {
            return InterfaceListing{{}, QStringLiteral("getifaddrs: Permission denied")};
        };
        StreamService service(m_log.get(), o);
        // Called directly, without a start. A failed listing gives a null address, as having no
        // usable one does; the error line is what tells the two apart.
        QVERIFY(service._findLocalIp().isNull());
        QCOMPARE(m_log->entries().constLast().level, LogLevel::Error);
        QCOMPARE(m_log->entries().constLast().message,
                 QStringLiteral("Failed to get local IP: getifaddrs: Permission denied"));
    }

    void tokenNeverReachesTheLog()
    {
        ShareClient client;
        QVERIFY(client.request(m_port, "/stream?" + TokenQuery));
        QVERIFY(waitLogged(QStringLiteral("Client connected (1 total)")));
        client.close();
        QVERIFY(waitLogged(QStringLiteral("Client disconnected (0 remaining)")));
        // The log is read after a client has connected, left and the server has stopped, so the
        // lines of a whole run are covered, not only those of the start.
        m_service->stop();
        QVERIFY(!m_log->exportText().contains(Token));
    }
};

QTEST_MAIN(TestShareServer)
#include "tst_shareserver.moc"
