// The app's own reader of HTTP Motion-JPEG cameras against a small camera on 127.0.0.1 that answers the
// ways real ones do: multipart or JPEGs back to back, basic authentication, a web page where a stream was
// expected, a stream that stalls, nobody listening.
#include "camera/network/httpmjpegworker.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace camloom;

namespace {

QByteArray picture(int shade)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(shade, 80, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// One camera: "multipart", "raw", "page" or "stall"; with credentials it asks for basic authentication.
// Given a redirect, it answers a request for any path but /moved with a 302 to there.
class TestCamera : public QObject
{
public:
    TestCamera(const QByteArray &mode, const QByteArray &credentials,
               const QHostAddress &address = QHostAddress::LocalHost, const QByteArray &redirect = {})
        : m_mode(mode), m_credentials(credentials), m_redirect(redirect)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
        m_server.listen(address);
    }
    int port() const { return m_server.serverPort(); }
    // The Authorization header of each request ("" when it had none).
    QList<QByteArray> authorizations;

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        QByteArray authorization;
        for (const QByteArray &line : request.split('\n')) {
            if (line.toLower().startsWith("authorization:"))
                authorization = line.mid(14).trimmed();
        }
        const bool toMoved = request.startsWith("GET /moved ");
        request.clear();
        authorizations.append(authorization);
        if (!m_redirect.isEmpty() && !toMoved) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_redirect + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (!m_credentials.isEmpty() && authorization != "Basic " + m_credentials.toBase64()) {
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                          "Content-Length: 0\r\n\r\n");
            return;
        }
        if (m_mode == "page") {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<html></html>");
            return;
        }
        socket->write(m_mode == "raw" ? "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n"
                                      : "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                                        "boundary=--cam\r\n\r\n");
        auto *timer = new QTimer(socket);
        QPointer<QTcpSocket> guard(socket);
        int *sent = new int(0);
        connect(timer, &QTimer::destroyed, [sent] { delete sent; });
        connect(timer, &QTimer::timeout, socket, [this, guard, timer, sent] {
            if (!guard || (m_mode == "stall" && *sent >= 1))
                return timer->stop();
            const QByteArray jpeg = picture(40 + (*sent)++ % 100);
            guard->write(m_mode == "raw" ? jpeg
                                         : "----cam\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n");
        });
        timer->start(40);
    }

    QByteArray m_mode;
    QByteArray m_credentials;
    QByteArray m_redirect;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

struct Reading
{
    QList<QByteArray> frames;
    QString failure;
};

// Reads until `frames` pictures came or the reader ended.
Reading read(const QString &address, int frames)
{
    QNetworkAccessManager network;
    const NetworkAddress parsed = NetworkAddress::parse(address);
    HttpMjpegWorker worker(parsed, &network, nullptr, std::chrono::milliseconds(700));
    Reading reading;
    QObject::connect(&worker, &CaptureWorker::framesReady,
                     [&] { worker.takeFrames([&](QByteArray &&frame) { reading.frames.append(frame); }); });
    QSignalSpy exited(&worker, &CaptureWorker::exited);
    worker.start();
    (void)QTest::qWaitFor([&] { return reading.frames.size() >= frames || !exited.isEmpty(); }, 20000);
    if (exited.isEmpty()) {
        worker.terminate();
        exited.wait(5000);
    }
    reading.failure = worker.failure();
    return reading;
}

} // namespace

class TestHttpMjpeg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("asks"); // credentials the camera wants
        QTest::addColumn<QString>("given");   // credentials in the address
        QTest::addColumn<int>("pictures");    // at least
        QTest::addColumn<QString>("failure");

        QTest::newRow("multipart") << QByteArray("multipart") << QByteArray() << QString() << 3 << QString();
        QTest::newRow("jpegs back to back")
            << QByteArray("raw") << QByteArray() << QString() << 3 << QString();
        QTest::newRow("right password")
            << QByteArray("multipart") << QByteArray("cam:pa55") << "cam:pa55" << 3 << QString();
        QTest::newRow("wrong password") << QByteArray("multipart") << QByteArray("cam:pa55") << "cam:nope"
                                        << 0 << "Wrong user name or password";
        QTest::newRow("no password") << QByteArray("multipart") << QByteArray("cam:pa55") << QString() << 0
                                     << "Wrong user name or password";
        QTest::newRow("a web page") << QByteArray("page") << QByteArray() << QString() << 0
                                    << "This address gives a web page, not a video stream";
        QTest::newRow("stalls") << QByteArray("stall") << QByteArray() << QString() << 1
                                << "The camera stopped sending pictures";
    }

    void answers()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, asks);
        QFETCH(QString, given);
        QFETCH(int, pictures);
        QFETCH(QString, failure);
        TestCamera camera(mode, asks);
        const QString address = QStringLiteral("http://") +
                                (given.isEmpty() ? QString() : given + QLatin1Char('@')) +
                                QStringLiteral("127.0.0.1:%1/video").arg(camera.port());
        const Reading reading = read(address, mode == "stall" || pictures == 0 ? 1000 : pictures);
        QVERIFY2(reading.frames.size() >= pictures, qPrintable(reading.failure));
        if (pictures > 0)
            QCOMPARE(QImage::fromData(reading.frames.first(), "JPEG").size(), QSize(64, 48));
        QCOMPARE(reading.failure, failure);
        // The password goes out only when the camera asks for one.
        if (!camera.authorizations.isEmpty())
            QCOMPARE(camera.authorizations.first(), QByteArray());
    }

    // The password goes only to the host it was given for: a redirect elsewhere is refused before the
    // other host can ask for it; one on the same camera is followed.
    void redirects()
    {
        TestCamera elsewhere("multipart", "cam:pa55", QHostAddress(QStringLiteral("127.0.0.2")));
        const QByteArray target = "http://127.0.0.2:" + QByteArray::number(elsewhere.port()) + "/video";
        TestCamera camera("multipart", "cam:pa55", QHostAddress::LocalHost, target);
        const Reading away = read(QStringLiteral("http://cam:pa55@127.0.0.1:%1/video").arg(camera.port()), 1);
        QVERIFY(away.frames.isEmpty());
        QCOMPARE(away.failure, "The camera redirected to another address: " + QString::fromLatin1(target));
        for (const QByteArray &authorization : std::as_const(elsewhere.authorizations))
            QVERIFY2(authorization.isEmpty(), authorization.constData());

        TestCamera moving("multipart", "cam:pa55", QHostAddress::LocalHost, "/moved");
        const Reading followed =
            read(QStringLiteral("http://cam:pa55@127.0.0.1:%1/video").arg(moving.port()), 3);
        QVERIFY2(followed.frames.size() >= 3, qPrintable(followed.failure));
    }

    void nobodyListening()
    {
        int port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        const Reading reading = read(QStringLiteral("http://127.0.0.1:%1/video").arg(port), 1);
        QCOMPARE(reading.failure, QStringLiteral("Cannot reach 127.0.0.1: Connection refused"));
    }
};

QTEST_GUILESS_MAIN(TestHttpMjpeg)
#include "tst_httpmjpeg.moc"
