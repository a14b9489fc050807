#include "redaction.h"

#include <QRegularExpression>

namespace camloom::Redaction {

namespace {

constexpr qsizetype MinSecretLength = 3;

} // namespace

QString redact(QString text, const QStringList &secrets)
{
    // The password runs to the last "@" before the path: a password may hold an "@" of its own.
    static const QRegularExpression userInfo(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://[^\\s/?#@:'\"]*):[^\\s/?#'\"]*@"));
    static const QRegularExpression token(QStringLiteral("([?&;]token=)[^&\\s#'\"]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    text.replace(userInfo, QStringLiteral("\\1:***@"));
    text.replace(token, QStringLiteral("\\1***"));
    // Left over: a secret that ffmpeg or a server quoted outside a URL. Very short ones are only caught in
    // URLs, or every line would lose its letters.
    for (const QString &secret : secrets) {
        if (secret.size() >= MinSecretLength)
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

} // namespace camloom::Redaction
