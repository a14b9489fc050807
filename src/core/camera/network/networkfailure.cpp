/*
 * Turns ffmpeg's error lines or an HTTP outcome into one sentence for the user. Both routes test
 * specific causes before general ones, and the first match decides. An empty result means that
 * nothing usable was said.
 */
#include "networkfailure.h"

#include <QRegularExpression>

namespace camloom::NetworkFailure {

namespace {

// What the socket layer says, in the order of how telling it is. The text after the colon is the
// system's own (strerror), which ffmpeg quotes too.
const char *const Unreachable[] = {"Connection refused",  "Connection timed out",
                                   "No route to host",    "Network is unreachable",
                                   "Host is unreachable", "Connection reset by peer"};

} // namespace

QString cannotReach(const QString &host, const QString &why)
{
    return QStringLiteral("Cannot reach ") + host + QStringLiteral(": ") + why;
}

QString fromFFmpeg(const QStringList &lines, const QString &host)
{
    // The lines are searched as one text, so the order of the tests counts, not the order of the
    // lines: a 401 anywhere wins over a later "Connection reset by peer".
    const QString all = lines.join(QLatin1Char('\n'));
    if (all.contains(QLatin1String("401 Unauthorized")) ||
        all.contains(QLatin1String("authorization failed")))
        return WrongCredentials;
    if (all.contains(QLatin1String("403 Forbidden")))
        return QStringLiteral("The camera refused access (403 Forbidden)");
    // Takes the reason after the colon but names the host given by the caller: "Failed to resolve
    // hostname cam: Name or service not known" gives "Cannot reach <host>: Name or service not
    // known".
    static const QRegularExpression resolve(QStringLiteral("Failed to resolve hostname [^:]*: ([^\\n]+)"));
    if (const QRegularExpressionMatch m = resolve.match(all); m.hasMatch())
        return cannotReach(host, m.captured(1).trimmed());
    for (const char *why : Unreachable) {
        if (all.contains(QLatin1String(why)))
            return cannotReach(host, QLatin1String(why));
    }
    if (all.contains(QLatin1String("404 Not Found")))
        return QStringLiteral("The camera has no stream at this address (404 Not Found)");
    // Catches statuses without wording of their own: "Server returned 454 Session Not Found"
    // becomes "The camera answered 454 Session Not Found". Three digits are required.
    static const QRegularExpression status(QStringLiteral("Server returned ([0-9]{3}[^\\n]*)"));
    if (const QRegularExpressionMatch m = status.match(all); m.hasMatch())
        return QStringLiteral("The camera answered ") + m.captured(1).trimmed();
    // ffmpeg names the input first ("pipe:0: ..."): that part says nothing to a user.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        // The repetition strips several prefixes in a row: "[rtsp @ 0x1] pipe:0: Invalid data" is
        // cut to "Invalid data".
        static const QRegularExpression prefix(QStringLiteral("^(\\[[^\\]]*\\]\\s*|pipe:0:\\s*)+"));
        line.remove(prefix);
        return line;
    }
    return {};
}

QString fromHttp(int status, const QString &socketError, const QString &host, bool shareLink)
{
    if (status == 401)
        return shareLink ? WrongShareToken : WrongCredentials;
    if (status == 403)
        return QStringLiteral("The camera refused access (403 Forbidden)");
    if (status == 404)
        return QStringLiteral("The camera has no stream at this address (404 Not Found)");
    if (status == 503 && shareLink)
        return QStringLiteral("The share is busy: too many viewers (503)");
    // Redirects count as failures too, as does a 503 from a camera that is no share. Status 0 and
    // the 2xx codes pass on to the socket's error, which can still report a connection that broke
    // after a good answer.
    if (status >= 300)
        return QStringLiteral("The camera answered %1").arg(status);
    if (!socketError.isEmpty())
        return cannotReach(host, socketError);
    return {};
}

} // namespace camloom::NetworkFailure
