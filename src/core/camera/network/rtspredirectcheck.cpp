/*
 * Finds out whether an RTSP camera answers with a redirect, by sending it OPTIONS and then
 * DESCRIBE over a TCP connection of its own. refusal() drives the exchange: readReply() collects
 * the bytes of one reply, parseReply() reads its head, and authorization() answers a request for
 * the password. The pending buffer carries unread bytes from one reply to the next, and the
 * challenges of one request serve the following one. The result is a message for a redirect and an
 * empty string for every other outcome, a failed connection or a timeout included.
 */
#include "rtspredirectcheck.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>

namespace camloom {

namespace {

constexpr qsizetype MaxHeadBytes = 16 * 1024;
constexpr qsizetype MaxBodyBytes = 64 * 1024;
constexpr quint16 DefaultRtspPort = 554;

// Digest hashes the hexadecimal text of other hashes, not their raw bytes, so the lower case that
// toHex() gives is part of the result.
QByteArray md5Hex(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// key="value" and key=value pairs of a challenge after its scheme.
QHash<QByteArray, QByteArray> challengeFields(const QByteArray &text)
{
    // Keys are stored in lower case, and a repeated key keeps its last value. For example,
    // Realm="a, b", stale=false gives realm as "a, b" and stale as "false".
    QHash<QByteArray, QByteArray> fields;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ','))
            ++i;
        const qsizetype keyStart = i;
        while (i < n && text[i] != '=' && text[i] != ',')
            ++i;
        const QByteArray key = text.sliced(keyStart, i - keyStart).trimmed().toLower();
        // A word without a value is dropped. The loop still moves on, as i is now at the end or at
        // a comma that the next round skips.
        if (i >= n || text[i] != '=') {
            continue;
        }
        ++i;
        QByteArray value;
        if (i < n && text[i] == '"') {
            ++i;
            // Commas inside the quotes belong to the value, and a backslash makes the next
            // character literal, so an escaped quote does not end it.
            while (i < n && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < n)
                    ++i;
                value.append(text[i++]);
            }
            // Steps over the closing quote. If there was none, i becomes n + 1, which the i < n
            // tests also take as the end.
            ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != ',')
                ++i;
            value = text.sliced(valueStart, i - valueStart).trimmed();
        }
        if (!key.isEmpty())
            fields.insert(key, value);
    }
    return fields;
}

QByteArray quoted(const QByteArray &value)
{
    QByteArray out = value;
    // Backslashes go first: the other way round, the backslash just put before a quote would
    // itself be doubled.
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

// Reads one reply (head and body) within the deadline; nothing when the connection ends, the time runs out
// or what comes is not an RTSP reply of a sane size.
QCoro::Task<std::optional<RtspRedirectCheck::Reply>> readReply(QTcpSocket &socket, QByteArray &pending,
                                                               QDeadlineTimer deadline)
{
    qsizetype headEnd = -1;
    qsizetype skip = 0;
    while (true) {
        headEnd = pending.indexOf("\r\n\r\n");
        skip = 4;
        // Bare line feeds are accepted too, and the earlier blank line wins, so that a CRLF pair
        // within the body is not taken for the end of the head.
        if (const qsizetype bare = pending.indexOf("\n\n"); bare >= 0 && (headEnd < 0 || bare < headEnd)) {
            headEnd = bare;
            skip = 2;
        }
        if (headEnd >= 0)
            break;
        if (pending.size() > MaxHeadBytes || deadline.hasExpired())
            co_return std::nullopt;
        // Waits only when the socket holds nothing, as bytes that have already arrived need not be
        // announced again. The wait is at least 1 ms, since the deadline may pass after the check
        // above.
        if (socket.bytesAvailable() == 0 &&
            !co_await qCoro(socket).waitForReadyRead(
                std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()))))
            co_return std::nullopt;
        // The one byte over the limit lets an endless head be noticed: pending can reach 16385,
        // which the size check then refuses.
        pending += socket.read(MaxHeadBytes + 1 - pending.size());
    }
    std::optional<RtspRedirectCheck::Reply> reply = RtspRedirectCheck::parseReply(pending.left(headEnd));
    pending.remove(0, headEnd + skip);
    if (!reply || reply->contentLength > MaxBodyBytes)
        co_return std::nullopt;
    // The body is of no interest but must be read in full, or its rest would be taken for the
    // start of the next reply.
    while (pending.size() < reply->contentLength) {
        if (deadline.hasExpired())
            co_return std::nullopt;
        if (socket.bytesAvailable() == 0 &&
            !co_await qCoro(socket).waitForReadyRead(
                std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()))))
            co_return std::nullopt;
        pending += socket.read(reply->contentLength - pending.size());
    }
    pending.remove(0, reply->contentLength);
    co_return reply;
}

} // namespace

bool RtspRedirectCheck::applies(const NetworkAddress &address)
{
    return address.isValid() && address.url().scheme() == QLatin1String("rtsp") &&
           !address.url().password().isEmpty();
}

std::optional<RtspRedirectCheck::Reply> RtspRedirectCheck::parseReply(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    // "RTSP/1.0 302 Moved Temporarily"
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 2 || !status.first().startsWith("RTSP/"))
        return std::nullopt;
    bool ok = false;
    Reply reply;
    reply.status = status.at(1).toInt(&ok);
    if (!ok || reply.status < 100 || reply.status > 999)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Each challenge is kept, as a camera may offer several schemes in separate headers. A
        // length that is negative or not a number counts as 0.
        if (name == "location")
            reply.location = value;
        else if (name == "www-authenticate")
            reply.authenticate.append(value);
        else if (name == "content-length")
            reply.contentLength = std::max<qlonglong>(0, value.toLongLong());
    }
    return reply;
}

QByteArray RtspRedirectCheck::authorization(const QList<QByteArray> &challenges, const QByteArray &method,
                                            const QByteArray &uri, const QString &user,
                                            const QString &password)
{
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    QByteArray basic;
    for (const QByteArray &challenge : challenges) {
        const qsizetype space = challenge.indexOf(' ');
        const QByteArray scheme = (space < 0 ? challenge : challenge.left(space)).toLower();
        const QByteArray rest = space < 0 ? QByteArray() : challenge.mid(space + 1);
        if (scheme == "basic") {
            // Only remembered: a Digest challenge later in the list is still preferred, whatever
            // the order.
            basic = "Basic " + (userBytes + ':' + passwordBytes).toBase64();
            continue;
        }
        if (scheme != "digest")
            continue;
        const QHash<QByteArray, QByteArray> fields = challengeFields(rest);
        // A challenge that names no algorithm means MD5. One with another algorithm is passed
        // over, and the search goes on.
        const QByteArray algorithm = fields.value("algorithm", "MD5");
        if (algorithm.compare("MD5", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray realm = fields.value("realm");
        const QByteArray nonce = fields.value("nonce");
        const QByteArray ha1 = md5Hex(userBytes + ':' + realm + ':' + passwordBytes);
        const QByteArray ha2 = md5Hex(method + ':' + uri);
        QByteArray value = "Digest username=" + quoted(userBytes) + ", realm=" + quoted(realm) +
                           ", nonce=" + quoted(nonce) + ", uri=" + quoted(uri);
        // An offer of "auth,auth-int" is answered with auth. Without auth the older form is used,
        // whose hash has no nc or cnonce.
        const bool qopAuth = fields.value("qop").split(',').contains("auth");
        if (qopAuth) {
            const QByteArray cnonce = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            const QByteArray nc = "00000001";
            value +=
                ", response=" + quoted(md5Hex(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2)) +
                ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce);
        } else {
            value += ", response=" + quoted(md5Hex(ha1 + ':' + nonce + ':' + ha2));
        }
        if (fields.contains("opaque"))
            value += ", opaque=" + quoted(fields.value("opaque"));
        return value;
    }
    // Empty when no challenge could be answered; refusal() relies on this to give up.
    return basic;
}

// The address is taken by value because the coroutine outlives the call that starts it. One
// deadline covers both requests, with their connections and retries.
QCoro::Task<QString> RtspRedirectCheck::refusal(NetworkAddress address, std::chrono::milliseconds timeout)
{
    if (!applies(address))
        co_return QString();
    const QDeadlineTimer deadline(timeout);
    QUrl bare = address.url();
    // The same address without user and password goes into the request line and the Digest hash;
    // the two must match for the camera to accept the answer.
    bare.setUserInfo(QString());
    const QByteArray uri = bare.toEncoded();
    // Decoded, because the camera hashes the plain text: p%40ss in the address has to count as
    // p@ss.
    const QString user = address.url().userName(QUrl::FullyDecoded);
    const QString password = address.url().password(QUrl::FullyDecoded);
    const quint16 port = quint16(address.url().port(DefaultRtspPort));

    QTcpSocket socket;
    QByteArray pending;
    QList<QByteArray> challenges; // the camera's, once it asked for the password
    int sequence = 0;
    const QList<QByteArray> methods{QByteArrayLiteral("OPTIONS"), QByteArrayLiteral("DESCRIBE")};
    for (const QByteArray &method : methods) {
        bool authenticated = false;
        while (true) {
            // Also reached when the camera closed the connection after a reply. Leftover bytes of
            // the old connection are thrown away, while the challenges are kept for the repeated
            // request.
            if (socket.state() != QAbstractSocket::ConnectedState) {
                socket.abort();
                pending.clear();
                if (!co_await qCoro(socket).connectToHost(
                        address.host(), port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol,
                        std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()))))
                    co_return QString();
            }
            QByteArray request = method + ' ' + uri + " RTSP/1.0\r\nCSeq: " + QByteArray::number(++sequence) +
                                 "\r\nUser-Agent: Camloom\r\n";
            if (method == "DESCRIBE")
                request += "Accept: application/sdp\r\n";
            // Built anew for each request, since the Digest hash covers the method: the answer
            // made for OPTIONS would not fit DESCRIBE.
            if (!challenges.isEmpty())
                request +=
                    "Authorization: " + authorization(challenges, method, uri, user, password) + "\r\n";
            socket.write(request + "\r\n");
            const std::optional<Reply> reply = co_await readReply(socket, pending, deadline);
            if (!reply)
                co_return QString();
            if (reply->status >= 300 && reply->status < 400) {
                // A relative location is resolved against the camera's own address, and the
                // secrets are redacted before the target goes into the message.
                const QUrl target = bare.resolved(QUrl::fromEncoded(reply->location));
                co_return QStringLiteral("The camera redirected to another address: ") +
                    NetworkAddress::redact(target.toString(QUrl::FullyEncoded), address.secrets());
            }
            // Each method gets one retry with the password. Another status, or a second 401, ends
            // this method and moves on to the next.
            if (reply->status != 401 || authenticated)
                break;
            // Made only to see whether a challenge can be answered; the header itself is built in
            // the next round.
            if (authorization(reply->authenticate, method, uri, user, password).isEmpty())
                co_return QString();
            challenges = reply->authenticate;
            authenticated = true;
        }
    }
    co_return QString();
}

} // namespace camloom
