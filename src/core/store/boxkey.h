#pragma once

#include <QHashFunctions>
#include <QString>

namespace camloom {

// The key of a box entry: an unsigned 32-bit integer or a text of at most 255 bytes of UTF-8.
// Keys enumerate integers first (ascending), then texts in the order of their UTF-16 code units.
class BoxKey
{
public:
    BoxKey() = default;
    BoxKey(quint32 id) : m_integer(true), m_id(id) {}
    BoxKey(const QString &text) : m_text(text) {}
    BoxKey(const char *text) : m_text(QString::fromUtf8(text)) {}

    bool isInteger() const { return m_integer; }
    quint32 integer() const { return m_id; }
    const QString &text() const { return m_text; }

    // The integer in decimal, or the text itself.
    QString toString() const { return m_integer ? QString::number(m_id) : m_text; }

    friend bool operator==(const BoxKey &a, const BoxKey &b)
    {
        return a.m_integer == b.m_integer && (a.m_integer ? a.m_id == b.m_id : a.m_text == b.m_text);
    }
    friend bool operator!=(const BoxKey &a, const BoxKey &b) { return !(a == b); }
    friend bool operator<(const BoxKey &a, const BoxKey &b)
    {
        if (a.m_integer != b.m_integer)
            return a.m_integer;
        return a.m_integer ? a.m_id < b.m_id : a.m_text < b.m_text;
    }
    friend size_t qHash(const BoxKey &key, size_t seed = 0)
    {
        return key.m_integer ? ::qHash(key.m_id, seed) : ::qHash(key.m_text, seed ^ 0x9e3779b9u);
    }

private:
    bool m_integer = false;
    quint32 m_id = 0;
    QString m_text;
};

} // namespace camloom
