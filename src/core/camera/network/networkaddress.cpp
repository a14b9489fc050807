/*
 * Turns a typed string into a checked camera address and gives out forms of it that can be shown.
 * parse() runs its checks from cheap to detailed and stops at the first that fails, leaving its
 * message in m_error; an empty m_error is what marks an address as valid. The URL is stored as the
 * very last step, so a refused address carries no URL, although its source may already be set.
 * display() depends on secrets(), which reads the password and token back out of the stored URL.
 */
#include "networkaddress.h"

#include "ffmpeg/redaction.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace camloom {

namespace {

const QString TokenKey = QStringLiteral("token");

// Refuses the space and everything below it, DEL, the range 0x80 to 0x9F, and other Unicode white
// space such as the no-break space U+00A0. parse() trims first, so only characters inside the
// address matter here.
bool isPlainAddressCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u > 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F) && !c.isSpace();
}

} // namespace

NetworkAddress NetworkAddress::parse(const QString &typed)
{
    NetworkAddress address;
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        address.m_error = QStringLiteral("Enter the camera's address");
        return address;
    }
    if (text.size() > MaxLength) {
        address.m_error = QStringLiteral("The address is too long");
        return address;
    }
    if (!std::all_of(text.cbegin(), text.cend(), isPlainAddressCharacter)) {
        address.m_error = QStringLiteral("An address has no spaces or control characters");
        return address;
    }
    // The scheme decides first: a file, a device or another protocol is refused in the same words whatever
    // else is wrong with it.
    const qsizetype separator = text.indexOf(QLatin1String("://"));
    const QString scheme = separator > 0 ? text.left(separator).toLower() : QString();
    if (scheme == QLatin1String("rtsp") || scheme == QLatin1String("rtsps")) {
        address.m_source = CameraDevice::Source::Rtsp;
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        address.m_source = CameraDevice::Source::HttpMjpeg;
    } else {
        address.m_error =
            QStringLiteral("Only rtsp://, rtsps://, http:// and https:// addresses can be added");
        return address;
    }
    // QUrl's own error text quotes the whole address, password included: it is not passed on. Read
    // tolerantly: a password may hold a quote, a backslash or a bare "%", which are kept as typed
    // (percent-encoded) rather than refused.
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        address.m_error = QStringLiteral("This is not a valid address");
        return address;
    }
    if (url.host().isEmpty()) {
        address.m_error = QStringLiteral("The address has no host name");
        return address;
    }
    url.setScheme(scheme);
    if (address.m_source == CameraDevice::Source::HttpMjpeg) {
        const QUrlQuery query(url);
        const QString path = url.path();
        if (query.hasQueryItem(TokenKey)) {
            if (path.isEmpty() || path == QLatin1String("/")) {
                url.setPath(QStringLiteral("/stream"));
                address.m_shareLink = true;
            } else if (path == QLatin1String("/stream")) {
                address.m_shareLink = true;
            }
        }
    }
    url.setFragment(QString());
    address.m_url = url;
    return address;
}

QString NetworkAddress::display() const
{
    return redact(text(), secrets());
}

QStringList NetworkAddress::secrets() const
{
    QStringList secrets;
    // Both spellings are collected because a text may quote either: the password "p%40ss" gives
    // "p@ss" and "p%40ss". A password that encodes to itself is listed once.
    const auto add = [&secrets](const QString &secret) {
        if (!secret.isEmpty() && !secrets.contains(secret))
            secrets.append(secret);
    };
    add(m_url.password(QUrl::FullyDecoded));
    add(m_url.password(QUrl::FullyEncoded));
    const QUrlQuery query(m_url);
    add(query.queryItemValue(TokenKey, QUrl::FullyDecoded));
    add(query.queryItemValue(TokenKey, QUrl::FullyEncoded));
    return secrets;
}

QString NetworkAddress::subtitle() const
{
    return subtitleFor(m_source, m_shareLink);
}

QString NetworkAddress::subtitleFor(CameraDevice::Source source, bool shareLink)
{
    // Local has no subtitle of its own here: it leaves the switch for the general text below.
    switch (source) {
    case CameraDevice::Source::Rtsp:
        return QStringLiteral("Network (RTSP)");
    case CameraDevice::Source::HttpMjpeg:
        return shareLink ? QStringLiteral("Network (Camloom share)") : QStringLiteral("Network (HTTP MJPEG)");
    case CameraDevice::Source::Local:
        break;
    }
    return QStringLiteral("FFmpeg capture");
}

QString NetworkAddress::redact(QString text, const QStringList &secrets)
{
    return Redaction::redact(std::move(text), secrets);
}

} // namespace camloom
