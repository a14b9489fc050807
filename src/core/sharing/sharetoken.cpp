/*
 * Makes the share's token from system randomness, checks that a stored one has the generated form,
 * and compares a presented token with the expected one in time independent of where they differ.
 */
#include "sharetoken.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace camloom::ShareToken {

QString generate()
{
    // Four 32-bit words give the 16 raw bytes; base64 turns them into 24 characters, of which the
    // two trailing '=' are dropped, leaving the 22 that isUsable() demands.
    std::array<quint32, Bytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char *>(words.data()), Bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isUsable(const QString &token)
{
    if (token.size() != Length)
        return false;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        const bool urlSafe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                             u == '-' || u == '_';
        if (!urlSafe)
            return false;
    }
    return true;
}

bool matches(std::string_view given, std::string_view expected)
{
    // The length is no secret (every token has the same one); the characters are.
    if (expected.empty() || given.size() != expected.size())
        return false;
    // Being volatile keeps the compiler from ending the loop early once a difference is known.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace camloom::ShareToken
