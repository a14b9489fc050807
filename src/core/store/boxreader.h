/*
 * Decodes keys and typed values from a frame's bytes with a cursor that only moves forward. The
 * small reads check what remains with need(), take their bytes and skip past them; key() and
 * value() are built from these, and value() calls itself for the contents of lists and maps. A
 * failed read returns false up through its callers, while the first message stays in m_error. The
 * cursor may by then stand in the middle of a value, so a reader is of no further use after a
 * failure. Bytes left over after a value are no error here; left() shows them.
 */
#pragma once

#include "boxformat.h"
#include "boxvalue.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QStringDecoder>
#include <QtEndian>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <limits>

namespace camloom::BoxFormat {

// A bounded cursor over the bytes of one frame.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes)
        : m_p(reinterpret_cast<const uchar *>(bytes.data())), m_left(bytes.size())
    {
    }

    qint64 left() const { return m_left; }
    const BoxResult &error() const { return m_error; }
    bool failed() const { return !m_error.ok(); }

    // Checks without moving the cursor. Counts are compared with what remains before a pointer is
    // advanced, so the cursor cannot pass the end.
    bool need(qint64 count)
    {
        if (count > m_left) {
            fail(NotEnoughBytes);
            return false;
        }
        return true;
    }
    bool fail(const QString &message)
    {
        // The first message names the cause, so later failures do not replace it. The result is
        // false so that a reader can fail and return in one statement.
        if (m_error.ok())
            m_error = formatError(message);
        return false;
    }

    bool u8(quint8 &out)
    {
        if (!need(1))
            return false;
        out = *m_p;
        skip(1);
        return true;
    }
    bool u32(quint32 &out)
    {
        if (!need(4))
            return false;
        // Fields follow each other without padding, so this may start at an odd address;
        // qFromLittleEndian reads at any alignment and on any byte order.
        out = qFromLittleEndian<quint32>(m_p);
        skip(4);
        return true;
    }
    bool f64(double &out)
    {
        if (!need(8))
            return false;
        const quint64 bits = qFromLittleEndian<quint64>(m_p);
        std::memcpy(&out, &bits, sizeof out);
        skip(8);
        return true;
    }
    // Integers are stored as binary64 and come back truncated toward zero.
    bool integer(qint64 &out)
    {
        double d = 0;
        if (!f64(d))
            return false;
        if (!std::isfinite(d))
            return fail(QStringLiteral("Cannot read an integer from a number that is not finite."));
        // Casting a double outside the range of qint64 is undefined, so such values are clamped
        // first. The upper test includes 2^63 itself, because the largest qint64, 2^63 - 1, has no
        // exact double and rounds up to it. The lower bound, -2^63, is exact and may be cast. Thus
        // 1e19 gives the largest qint64 and -2.9 gives -2.
        if (d >= 9223372036854775808.0)
            out = std::numeric_limits<qint64>::max();
        else if (d < -9223372036854775808.0)
            out = std::numeric_limits<qint64>::min();
        else
            out = qint64(d);
        return true;
    }
    bool utf8(quint32 count, QString &out)
    {
        if (!need(count))
            return false;
        const QByteArrayView bytes(reinterpret_cast<const char *>(m_p), qsizetype(count));
        bool ascii = true;
        // Pure ASCII reads the same as Latin-1 and needs no decoder; a single byte from 0x80 up
        // sends the whole text through the checked UTF-8 path.
        for (const char c : bytes) {
            if (uchar(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            out = QString::fromLatin1(bytes);
        } else {
            // Stateless makes a sequence cut off at the end an error instead of holding it for a
            // next call. ConvertInitialBom keeps a leading U+FEFF as part of the text, where the
            // decoder would otherwise drop it.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                             QStringConverter::Flag::ConvertInitialBom);
            // decode() does its work when its result is turned into a QString, so hasError() means
            // something only after this assignment.
            out = decoder.decode(bytes);
            if (decoder.hasError())
                return fail(QStringLiteral("Cannot decode text: the bytes are not valid UTF-8."));
        }
        skip(count);
        return true;
    }
    bool bytes(quint32 count, QByteArray &out)
    {
        if (!need(count))
            return false;
        out = QByteArray(reinterpret_cast<const char *>(m_p), qsizetype(count));
        skip(count);
        return true;
    }
    bool dateMillis(qint64 &ms)
    {
        if (!integer(ms))
            return false;
        // The limit lies below 2^53, so the comparison is exact near it: 8640000000000000 passes
        // and 8640000000000001 is refused. Values clamped by integer() fail here too.
        if (double(ms) > MaxDateMillis || double(ms) < -MaxDateMillis)
            return fail(QStringLiteral("Cannot read a date outside the range of dates."));
        return true;
    }

    // A kind byte comes first: 0 is followed by a 32-bit integer, 1 by a one-byte length and that
    // much UTF-8. The text key "ab" thus takes four bytes: 1, 2, 'a', 'b'.
    bool key(BoxKey &out)
    {
        quint8 kind = 0;
        if (!u8(kind))
            return false;
        if (kind == 0) {
            quint32 id = 0;
            if (!u32(id))
                return false;
            out = BoxKey(id);
            return true;
        }
        if (kind == 1) {
            quint8 n = 0;
            QString text;
            if (!u8(n) || !utf8(n, text))
                return false;
            out = BoxKey(text);
            return true;
        }
        return fail(QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }

    // depth counts the lists and maps around this value. out is set only on success, but type is
    // set as soon as its byte is read, even if the payload then fails.
    bool value(QVariant &out, quint8 &type, int depth)
    {
        if (!u8(type))
            return false;
        switch (type) {
        case TypeNull:
            out = BoxValue::null();
            return true;
        case TypeInt: {
            qint64 v = 0;
            if (!integer(v))
                return false;
            out = QVariant::fromValue(v);
            return true;
        }
        case TypeDouble: {
            double v = 0;
            if (!f64(v))
                return false;
            out = QVariant::fromValue(v);
            return true;
        }
        case TypeBool: {
            quint8 v = 0;
            if (!u8(v))
                return false;
            out = QVariant::fromValue(v != 0);
            return true;
        }
        case TypeText: {
            quint32 n = 0;
            QString text;
            if (!u32(n) || !utf8(n, text))
                return false;
            out = QVariant::fromValue(text);
            return true;
        }
        case TypeBytes: {
            quint32 n = 0;
            QByteArray data;
            if (!u32(n) || !bytes(n, data))
                return false;
            out = QVariant::fromValue(data);
            return true;
        }
        case TypeIntList:
        case TypeDoubleList: {
            quint32 n = 0;
            // Checked before reserve(), so a false count cannot cause a huge allocation. The
            // product is taken in 64 bits; in 32 bits a count of 536870912 times 8 would wrap to 0
            // and pass.
            if (!u32(n) || !need(qint64(n) * 8))
                return false;
            if (type == TypeIntList) {
                QList<qint64> list;
                list.reserve(n);
                for (quint32 i = 0; i < n; ++i) {
                    qint64 v = 0;
                    // The bytes are known to be there, but an element that is not finite still
                    // fails the whole list.
                    if (!integer(v))
                        return false;
                    list.append(v);
                }
                out = QVariant::fromValue(list);
            } else {
                QList<double> list;
                list.reserve(n);
                for (quint32 i = 0; i < n; ++i) {
                    double v = 0;
                    // Cannot fail: the check above covered all n elements.
                    f64(v);
                    list.append(v);
                }
                out = QVariant::fromValue(list);
            }
            return true;
        }
        case TypeBoolList: {
            quint32 n = 0;
            if (!u32(n) || !need(n))
                return false;
            QList<bool> list;
            list.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                quint8 v = 0;
                u8(v);
                list.append(v != 0);
            }
            out = QVariant::fromValue(list);
            return true;
        }
        case TypeTextList: {
            quint32 n = 0;
            // Each text takes at least its four length bytes, so a count of 1000 needs 4000 bytes
            // left; utf8() checks the contents one by one.
            if (!u32(n) || !need(qint64(n) * 4))
                return false;
            QStringList list;
            list.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                quint32 length = 0;
                QString text;
                if (!u32(length) || !utf8(length, text))
                    return false;
                list.append(text);
            }
            out = QVariant::fromValue(list);
            return true;
        }
        case TypeList: {
            quint32 n = 0;
            // Counting from depth 0, 100 nested containers are read and the 101st is refused, even
            // if empty. Plain values may still sit at depth 100. This bounds the recursion.
            if (depth >= BoxCodec::MaxNesting)
                return fail(QStringLiteral("Cannot read values nested this deeply."));
            if (!u32(n) || !need(n)) // every element takes at least its type byte
                return false;
            QVariantList list;
            list.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                QVariant element;
                quint8 elementType = 0;
                if (!value(element, elementType, depth + 1))
                    return false;
                list.append(element);
            }
            out = QVariant::fromValue(list);
            return true;
        }
        case TypeMap: {
            quint32 n = 0;
            if (depth >= BoxCodec::MaxNesting)
                return fail(QStringLiteral("Cannot read values nested this deeply."));
            // An entry takes at least two bytes, the type byte of its key and that of its value.
            if (!u32(n) || !need(qint64(n) * 2))
                return false;
            BoxMap map;
            map.entries.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                QVariant k;
                QVariant v;
                quint8 t = 0;
                // Map keys are full typed values, not BoxKeys, so they may be lists or maps
                // themselves. The type bytes are not kept, hence one t for both.
                if (!value(k, t, depth + 1) || !value(v, t, depth + 1))
                    return false;
                // Entries stay in stored order, and a repeated key is not merged here.
                map.entries.append({k, v});
            }
            out = QVariant::fromValue(map);
            return true;
        }
        case TypeLocalDateTime: {
            qint64 ms = 0;
            if (!dateMillis(ms))
                return false;
            out = QVariant::fromValue(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
            return true;
        }
        case TypeBigInt: {
            quint8 n = 0;
            QByteArray digits;
            if (!u8(n) || !bytes(n, digits))
                return false;
            // Latin-1 turns each byte into one character, so stray bytes reach the numeral check
            // instead of failing earlier.
            const QString numeral = QString::fromLatin1(digits);
            if (!BoxBigInt::isValidNumeral(numeral))
                return fail(QStringLiteral("Cannot read a big integer from \"%1\".").arg(numeral));
            out = QVariant::fromValue(BoxBigInt{numeral});
            return true;
        }
        case TypeDateTime: {
            qint64 ms = 0;
            quint8 utc = 0;
            if (!dateMillis(ms) || !u8(utc))
                return false;
            // The flag does not shift the instant; it only chooses whether it is expressed in UTC
            // or local time.
            out = QVariant::fromValue(QDateTime::fromMSecsSinceEpoch(ms, utc ? Qt::UTC : Qt::LocalTime));
            return true;
        }
        default:
            // Without knowing the type there is no telling how long its payload is, so nothing
            // after it can be found and the enclosing value fails as well. Type bytes 12 to 15,
            // for example, end here.
            return fail(QStringLiteral("Cannot read, unknown typeId: %1. %2").arg(type).arg(AdapterQuestion));
        }
    }

private:
    // Does no check of its own: need(count) must have succeeded first.
    void skip(qint64 count)
    {
        m_p += count;
        m_left -= count;
    }

    // Points into the caller's bytes, which must outlive the reader; the values handed out are
    // copies.
    const uchar *m_p;
    qint64 m_left;
    BoxResult m_error;
};

} // namespace camloom::BoxFormat
