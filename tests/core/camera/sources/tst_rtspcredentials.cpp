// An RTSP camera's address and password as they reach the wire through the real ffmpeg: every byte as the
// user typed it, and the password never to a host the camera sends the client on to.
#include "camera/network/networkaddress.h"
#include "camera/sources/rtspsource.h"
#include "ffmpeg/ffmpegprogram.h"
#include "log/loggingservice.h"
#include "netcamharness.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace camloom;
using namespace camloom::test;

namespace {

// What an RTSP client sent to one host, request by request.
struct Request
{
    QByteArray line; // "OPTIONS rtsp://... RTSP/1.0"
    QByteArray head; // the whole head
    QByteArray authorization;
};

// A camera that answers every request by a rule, and keeps what it was sent.
class RtspStub : public QObject
{
public:
    using Rule = std::function<QByteArray(const Request &)>; // the reply head, without CSeq

    RtspStub(const QHostAddress &address, Rule rule) : m_rule(std::move(rule))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
        m_server.listen(address);
    }
    int port() const { return m_server.serverPort(); }
    QList<Request> requests;

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            Request request;
            request.head = pending.left(end);
            pending.remove(0, end + 4);
            const QList<QByteArray> lines = request.head.split('\n');
            request.line = lines.first().trimmed();
            QByteArray cseq = "0";
            for (const QByteArray &line : lines) {
                if (line.toLower().startsWith("authorization:"))
                    request.authorization = line.mid(14).trimmed();
                if (line.toLower().startsWith("cseq:"))
                    cseq = line.mid(5).trimmed();
            }
            requests.append(request);
            const QByteArray reply = m_rule(request);
            const qsizetype lineEnd = reply.indexOf("\r\n");
            socket->write(reply.left(lineEnd + 2) + "CSeq: " + cseq + "\r\n" + reply.mid(lineEnd + 2) +
                          "\r\n");
        }
    }

    Rule m_rule;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

const QByteArray AskBasic = "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n";
const QByteArray AskDigest =
    "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"4f2c1a\"\r\n";

QByteArray basicCredentials(const QByteArray &authorization)
{
    return authorization.startsWith("Basic ") ? QByteArray::fromBase64(authorization.mid(6)) : QByteArray();
}

QByteArray md5(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// Whether the request carries the right answer to the challenge (digest as RFC 2617 has it, without qop).
bool answered(const Request &request, const QByteArray &challenge, const QByteArray &user,
              const QByteArray &password)
{
    if (challenge.contains("Basic"))
        return basicCredentials(request.authorization) == user + ':' + password;
    if (!request.authorization.startsWith("Digest "))
        return false;
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray &field : request.authorization.mid(7).split(',')) {
        const qsizetype equals = field.indexOf('=');
        QByteArray value = field.mid(equals + 1).trimmed();
        if (value.startsWith('"'))
            value = value.mid(1, value.size() - 2);
        fields.insert(field.left(equals).trimmed(), value);
    }
    const QByteArray method = request.line.left(request.line.indexOf(' '));
    const QByteArray expected =
        md5(md5(user + ":cam:" + password) + ":4f2c1a:" + md5(method + ':' + fields.value("uri")));
    return fields.value("username") == user && fields.value("response") == expected;
}

} // namespace

class TestRtspCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The concat script that hands ffmpeg the address: the camera receives the path and query as they were
    // encoded, and the user name and password as they were meant.
    void addressesReachFFmpegByteForByte_data()
    {
        QTest::addColumn<QString>("user");     // as typed into the address
        QTest::addColumn<QString>("password"); // as typed
        QTest::addColumn<QString>("rest");     // path and query, as typed

        QTest::newRow("escaped slash") << "cam"
                                       << "pa%2Fss"
                                       << "/live%2Fmain?x=%2F";
        QTest::newRow("escaped line end") << "c%0Aam"
                                          << "pa%0Ass"
                                          << "/a%0Ab?q=%0A";
        QTest::newRow("escaped percent") << "100%25"
                                         << "%25%2525"
                                         << "/%25/?p=%25";
        QTest::newRow("bare percents") << "a%%b"
                                       << "%%"
                                       << "/%%?x=%%";
        QTest::newRow("quotes") << "o'neil"
                                << "say\"hi'"
                                << "/it's/\"q\"?a='b'&c=\"d\"";
        QTest::newRow("backslashes") << "do\\main"
                                     << "a\\b\\\\c"
                                     << "/x\\y?z=\\'";
        QTest::newRow("placeholders of every kind") << "%1%2"
                                                    << "%L1%3%99"
                                                    << "/%1?%2=%3";
    }

    void addressesReachFFmpegByteForByte()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, rest);
        RtspStub camera(QHostAddress::LocalHost, [](const Request &request) {
            return request.authorization.isEmpty() ? AskBasic : QByteArray("RTSP/1.0 404 Not Found\r\n");
        });
        // Put together without arg(): the address's own percent escapes would be taken for placeholders.
        const NetworkAddress address =
            NetworkAddress::parse(QStringLiteral("rtsp://") + user + QLatin1Char(':') + password +
                                  QStringLiteral("@127.0.0.1:") + QString::number(camera.port()) + rest);
        QVERIFY2(address.isValid(), qPrintable(address.error()));
        const ProcessResult result = QCoro::waitFor(FFmpegProgram::run(
            QStringList{QStringLiteral("-hide_banner")} + RtspSource::inputArguments(),
            std::chrono::seconds(20), RtspSource::inputScript(address, std::chrono::seconds(5))));
        QVERIFY(result.started);
        QVERIFY2(camera.requests.size() >= 2, result.standardError.constData());

        QUrl bare = address.url();
        bare.setUserInfo(QString());
        const QByteArray uri = bare.toEncoded();
        for (const Request &request : std::as_const(camera.requests)) {
            const QList<QByteArray> words = request.line.split(' ');
            QCOMPARE(words.value(1), uri);
        }
        const Request &answered = camera.requests.at(1);
        QCOMPARE(basicCredentials(answered.authorization),
                 (address.url().userName(QUrl::FullyDecoded) + QLatin1Char(':') +
                  address.url().password(QUrl::FullyDecoded))
                     .toUtf8());
    }

    // A camera that sends its client to another host. ffmpeg would follow and hand that host the password
    // as soon as it asked; the app refuses the camera first, in the form's test and in the tile.
    void redirectsKeepThePassword_data()
    {
        QTest::addColumn<QByteArray>("challenge");  // what the camera asks first; empty: nothing
        QTest::addColumn<QByteArray>("redirectOn"); // the method answered with the redirect

        QTest::newRow("redirect before any password") << QByteArray() << QByteArray("OPTIONS");
        QTest::newRow("redirect after the basic password") << AskBasic << QByteArray("DESCRIBE");
        QTest::newRow("redirect after the digest password") << AskDigest << QByteArray("OPTIONS");
    }

    void redirectsKeepThePassword()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, redirectOn);
        NetcamApp app;
        QVERIFY(app.ok);
        RtspStub elsewhere(QHostAddress(QStringLiteral("127.0.0.2")),
                           [](const Request &) { return AskBasic; });
        const QByteArray target = "rtsp://127.0.0.2:" + QByteArray::number(elsewhere.port()) + "/other";
        RtspStub camera(QHostAddress::LocalHost, [&](const Request &request) -> QByteArray {
            if (!challenge.isEmpty() && !answered(request, challenge, "cam", "s3cret-pw"))
                return challenge;
            if (request.line.startsWith(redirectOn))
                return "RTSP/1.0 302 Moved Temporarily\r\nLocation: " + target + "\r\n";
            return "RTSP/1.0 200 OK\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY\r\n";
        });
        const QString address = QStringLiteral("rtsp://cam:s3cret-pw@127.0.0.1:%1/live").arg(camera.port());
        const QString refused = QStringLiteral("The camera redirected to another address: ") + target;

        // The form's "Test connection".
        RtspSource sources(app.app.logging(), QStringLiteral("Test"));
        sources.setTimeout(std::chrono::seconds(3));
        const StreamInfo info = QCoro::waitFor(sources.probe(NetworkAddress::parse(address)));
        QCOMPARE(info.error, refused);

        // The tile.
        const QString id = app.show(QStringLiteral("Porch"), address);
        QVERIFY(!id.isEmpty());
        NetcamTile tile(app.cameras()->streamFor(id));
        QVERIFY(waitUntil([&] { return !app.problem(id).isEmpty(); }, 20000));
        QCOMPARE(app.problem(id), refused);
        QVERIFY(tile.frames.isEmpty());

        // The redirect came only in answer to the right password.
        if (!challenge.isEmpty())
            QVERIFY(answered(camera.requests.last(), challenge, "cam", "s3cret-pw"));
        for (const Request &request : std::as_const(elsewhere.requests)) {
            QVERIFY2(request.authorization.isEmpty(), request.head.constData());
            QVERIFY2(!request.head.contains("s3cret-pw"), request.head.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestRtspCredentials)
#include "tst_rtspcredentials.moc"
