/*
 * Appends one QVariant to a byte buffer as a type byte and its payload. writeValueImpl gets the
 * type byte from BoxCodec::typeByteOf and switches on it; general lists and maps call back into it
 * for their elements with depth one higher, until MaxNesting stops them. Counts and text lengths
 * are 32-bit, integers and times are stored as doubles. A failure is passed up at once and does
 * not take back bytes already appended, so the buffer is of use only after an ok result.
 */
#include "boxwriter.h"

#include "boxcodec.h"
#include "boxformat.h"
#include "boxvalue.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace camloom::BoxWriter {

using namespace BoxFormat;

namespace {

void putU32Impl(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

void putF64(QByteArray &out, double d)
{
    // Going through the bit pattern gives the same eight bytes on big-endian and little-endian
    // machines.
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    char b[8];
    qToLittleEndian<quint64>(bits, b);
    out.append(b, 8);
}

double integerAsDouble(const QVariant &value)
{
    const int id = value.metaType().id();
    // Unsigned 64-bit values need their own path: read as signed, 2^63 would come out as -2^63.
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return double(value.toULongLong());
    return double(value.toLongLong());
}

BoxResult appendText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (quint64(utf8.size()) > std::numeric_limits<quint32>::max())
        return unsupported(QStringLiteral("Cannot write a text of more than 4 GiB."));
    // The length counts UTF-8 bytes, not characters: a text of the single character U+00E9 gets
    // length 2 and two bytes.
    putU32Impl(out, quint32(utf8.size()));
    out.append(utf8);
    return {};
}

// Declared ahead because lists and maps call it for their elements while it calls them for
// containers.
BoxResult writeValueImpl(QByteArray &out, const QVariant &value, int depth);

BoxResult writeList(QByteArray &out, const QVariantList &list, int depth)
{
    // Only general lists and maps check the depth, so at MaxNesting a number or text can still be
    // written but no further container.
    if (depth >= BoxCodec::MaxNesting)
        return unsupported(QStringLiteral("Cannot write values nested this deeply."));
    out.append(char(TypeList));
    putU32Impl(out, quint32(list.size()));
    for (const QVariant &element : list) {
        if (BoxResult r = writeValueImpl(out, element, depth + 1); !r.ok())
            return r;
    }
    return {};
}

// Serves QVariantMap and QVariantHash, which share key() and value() on their iterators. The
// caller has already checked the depth.
template<typename Map> BoxResult writeTextKeyedMap(QByteArray &out, const Map &map, int depth)
{
    out.append(char(TypeMap));
    putU32Impl(out, quint32(map.size()));
    // A QVariantMap is written in key order, a QVariantHash in the hash's own order, which can
    // differ between runs.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Keys carry a type byte like any other value, so the layout matches that of a BoxMap with
        // text keys.
        out.append(char(TypeText));
        if (BoxResult r = appendText(out, it.key()); !r.ok())
            return r;
        if (BoxResult r = writeValueImpl(out, it.value(), depth + 1); !r.ok())
            return r;
    }
    return {};
}

BoxResult writeValueImpl(QByteArray &out, const QVariant &value, int depth)
{
    // The type byte comes from the codec alone; an empty result means the type has no form in the
    // format, and nothing has been appended yet.
    const std::optional<quint8> type = BoxCodec::typeByteOf(value);
    if (!type) {
        const char *name = value.metaType().name();
        return unsupported(QStringLiteral("Cannot write, unknown type: %1. %2")
                               .arg(QString::fromLatin1(name ? name : "unknown"), AdapterQuestion));
    }
    const int id = value.metaType().id();
    switch (*type) {
    case TypeNull:
        out.append(char(TypeNull));
        return {};
    case TypeInt:
        out.append(char(TypeInt));
        // Integers and doubles have the same eight-byte payload, so only the type byte tells 1
        // from 1.0.
        putF64(out, integerAsDouble(value));
        return {};
    case TypeDouble:
        out.append(char(TypeDouble));
        putF64(out, value.toDouble());
        return {};
    case TypeBool:
        out.append(char(TypeBool));
        out.append(char(value.toBool() ? 1 : 0));
        return {};
    case TypeText:
        out.append(char(TypeText));
        return appendText(out, value.toString());
    case TypeBytes: {
        const QByteArray data = value.toByteArray();
        // The size is checked before the type byte goes out, as it must fit the 32-bit length
        // field.
        if (quint64(data.size()) > std::numeric_limits<quint32>::max())
            return unsupported(QStringLiteral("Cannot write a byte array of more than 4 GiB."));
        out.append(char(TypeBytes));
        putU32Impl(out, quint32(data.size()));
        out.append(data);
        return {};
    }
    case TypeIntList: {
        out.append(char(TypeIntList));
        // Both list types share one type byte, but each must be taken out of the QVariant as the
        // type it is stored as.
        if (value.metaType() == QMetaType::fromType<QList<int>>()) {
            const auto list = value.value<QList<int>>();
            putU32Impl(out, quint32(list.size()));
            for (const int v : list)
                putF64(out, double(v));
        } else {
            const auto list = value.value<QList<qint64>>();
            putU32Impl(out, quint32(list.size()));
            for (const qint64 v : list)
                putF64(out, double(v));
        }
        return {};
    }
    case TypeDoubleList: {
        const auto list = value.value<QList<double>>();
        out.append(char(TypeDoubleList));
        putU32Impl(out, quint32(list.size()));
        for (const double v : list)
            putF64(out, v);
        return {};
    }
    case TypeBoolList: {
        const auto list = value.value<QList<bool>>();
        out.append(char(TypeBoolList));
        putU32Impl(out, quint32(list.size()));
        // Elements of typed lists have no type byte of their own: three booleans take 1 + 4 + 3 =
        // 8 bytes.
        for (const bool v : list)
            out.append(char(v ? 1 : 0));
        return {};
    }
    case TypeTextList: {
        const QStringList list = value.toStringList();
        out.append(char(TypeTextList));
        putU32Impl(out, quint32(list.size()));
        for (const QString &text : list) {
            if (BoxResult r = appendText(out, text); !r.ok())
                return r;
        }
        return {};
    }
    case TypeList:
        return writeList(out, value.toList(), depth);
    case TypeMap:
        // This one check covers all three map types below; the depth goes up only for their keys
        // and values.
        if (depth >= BoxCodec::MaxNesting)
            return unsupported(QStringLiteral("Cannot write values nested this deeply."));
        if (id == QMetaType::QVariantMap)
            return writeTextKeyedMap(out, value.toMap(), depth);
        if (id == QMetaType::QVariantHash)
            return writeTextKeyedMap(out, value.toHash(), depth);
        {
            const BoxMap map = value.value<BoxMap>();
            out.append(char(TypeMap));
            putU32Impl(out, quint32(map.entries.size()));
            for (const auto &[k, v] : map.entries) {
                // A key may itself be a list or map, so it counts towards the nesting just as the
                // value does.
                if (BoxResult r = writeValueImpl(out, k, depth + 1); !r.ok())
                    return r;
                if (BoxResult r = writeValueImpl(out, v, depth + 1); !r.ok())
                    return r;
            }
        }
        return {};
    case TypeBigInt: {
        const QString numeral = value.value<BoxBigInt>().numeral;
        // The length goes into a single byte, sign included, hence the limit of 255: "-12" is
        // written with length 3. The check also leaves only '-' and ASCII digits, so toLatin1
        // yields exactly one byte per character.
        if (!BoxBigInt::isValidNumeral(numeral) || numeral.size() > 255)
            return unsupported(
                QStringLiteral("Cannot write a big integer from \"%1\".").arg(numeral.left(40)));
        out.append(char(TypeBigInt));
        out.append(char(numeral.size()));
        out.append(numeral.toLatin1());
        return {};
    }
    case TypeDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            return unsupported(QStringLiteral("Cannot write an invalid date."));
        out.append(char(TypeDateTime));
        putF64(out, double(when.toMSecsSinceEpoch()));
        // The milliseconds name the same moment in either case; the flag only keeps whether it was
        // held as UTC. A time with another offset or zone gets 0 too.
        out.append(char(when.timeSpec() == Qt::UTC ? 1 : 0));
        return {};
    }
    default:
        return unsupported(QStringLiteral("Cannot write type byte %1.").arg(*type));
    }
}

} // namespace

void putU32(QByteArray &out, quint32 v)
{
    putU32Impl(out, v);
}

// depth is the number of containers already around the value; starting above 0 leaves that much
// less nesting for the value itself.
BoxResult writeValue(QByteArray &out, const QVariant &value, int depth)
{
    return writeValueImpl(out, value, depth);
}

} // namespace camloom::BoxWriter
