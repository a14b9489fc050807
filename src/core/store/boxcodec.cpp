#include "boxcodec.h"

#include "boxvalue.h"
#include "crc32.h"
#include "crc32index.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace camloom {

namespace {

enum Type : quint8 {
    TypeNull = 0,
    TypeInt = 1,
    TypeDouble = 2,
    TypeBool = 3,
    TypeText = 4,
    TypeBytes = 5,
    TypeIntList = 6,
    TypeDoubleList = 7,
    TypeBoolList = 8,
    TypeTextList = 9,
    TypeList = 10,
    TypeMap = 11,
    TypeLocalDateTime = 16,
    TypeBigInt = 17,
    TypeDateTime = 18,
};

const QString NotEnoughBytes = QStringLiteral("Not enough bytes available.");
const QString AdapterQuestion = QStringLiteral("Is a type adapter registered for it?");
// Dates are kept to the range a millisecond clock of 100 million days either side of 1970 can name.
constexpr double MaxDateMillis = 8.64e15;

BoxResult formatError(const QString &message)
{
    return BoxResult::failure(BoxResult::Error::Format, message);
}

BoxResult unsupported(const QString &message)
{
    return BoxResult::failure(BoxResult::Error::Unsupported, message);
}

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
        for (const char c : bytes) {
            if (uchar(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            out = QString::fromLatin1(bytes);
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                             QStringConverter::Flag::ConvertInitialBom);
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
        if (double(ms) > MaxDateMillis || double(ms) < -MaxDateMillis)
            return fail(QStringLiteral("Cannot read a date outside the range of dates."));
        return true;
    }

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
            if (!u32(n) || !need(qint64(n) * 8))
                return false;
            if (type == TypeIntList) {
                QList<qint64> list;
                list.reserve(n);
                for (quint32 i = 0; i < n; ++i) {
                    qint64 v = 0;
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
            if (!u32(n) || !need(qint64(n) * 2))
                return false;
            BoxMap map;
            map.entries.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                QVariant k;
                QVariant v;
                quint8 t = 0;
                if (!value(k, t, depth + 1) || !value(v, t, depth + 1))
                    return false;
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
            out = QVariant::fromValue(QDateTime::fromMSecsSinceEpoch(ms, utc ? Qt::UTC : Qt::LocalTime));
            return true;
        }
        default:
            return fail(QStringLiteral("Cannot read, unknown typeId: %1. %2").arg(type).arg(AdapterQuestion));
        }
    }

private:
    void skip(qint64 count)
    {
        m_p += count;
        m_left -= count;
    }

    const uchar *m_p;
    qint64 m_left;
    BoxResult m_error;
};

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

void putF64(QByteArray &out, double d)
{
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    char b[8];
    qToLittleEndian<quint64>(bits, b);
    out.append(b, 8);
}

bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

double integerAsDouble(const QVariant &value)
{
    const int id = value.metaType().id();
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return double(value.toULongLong());
    return double(value.toLongLong());
}

BoxResult appendText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (quint64(utf8.size()) > std::numeric_limits<quint32>::max())
        return unsupported(QStringLiteral("Cannot write a text of more than 4 GiB."));
    putU32(out, quint32(utf8.size()));
    out.append(utf8);
    return {};
}

BoxResult writeValue(QByteArray &out, const QVariant &value, int depth);

BoxResult writeList(QByteArray &out, const QVariantList &list, int depth)
{
    if (depth >= BoxCodec::MaxNesting)
        return unsupported(QStringLiteral("Cannot write values nested this deeply."));
    out.append(char(TypeList));
    putU32(out, quint32(list.size()));
    for (const QVariant &element : list) {
        if (BoxResult r = writeValue(out, element, depth + 1); !r.ok())
            return r;
    }
    return {};
}

template<typename Map> BoxResult writeTextKeyedMap(QByteArray &out, const Map &map, int depth)
{
    out.append(char(TypeMap));
    putU32(out, quint32(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out.append(char(TypeText));
        if (BoxResult r = appendText(out, it.key()); !r.ok())
            return r;
        if (BoxResult r = writeValue(out, it.value(), depth + 1); !r.ok())
            return r;
    }
    return {};
}

BoxResult writeValue(QByteArray &out, const QVariant &value, int depth)
{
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
        if (quint64(data.size()) > std::numeric_limits<quint32>::max())
            return unsupported(QStringLiteral("Cannot write a byte array of more than 4 GiB."));
        out.append(char(TypeBytes));
        putU32(out, quint32(data.size()));
        out.append(data);
        return {};
    }
    case TypeIntList: {
        out.append(char(TypeIntList));
        if (value.metaType() == QMetaType::fromType<QList<int>>()) {
            const auto list = value.value<QList<int>>();
            putU32(out, quint32(list.size()));
            for (const int v : list)
                putF64(out, double(v));
        } else {
            const auto list = value.value<QList<qint64>>();
            putU32(out, quint32(list.size()));
            for (const qint64 v : list)
                putF64(out, double(v));
        }
        return {};
    }
    case TypeDoubleList: {
        const auto list = value.value<QList<double>>();
        out.append(char(TypeDoubleList));
        putU32(out, quint32(list.size()));
        for (const double v : list)
            putF64(out, v);
        return {};
    }
    case TypeBoolList: {
        const auto list = value.value<QList<bool>>();
        out.append(char(TypeBoolList));
        putU32(out, quint32(list.size()));
        for (const bool v : list)
            out.append(char(v ? 1 : 0));
        return {};
    }
    case TypeTextList: {
        const QStringList list = value.toStringList();
        out.append(char(TypeTextList));
        putU32(out, quint32(list.size()));
        for (const QString &text : list) {
            if (BoxResult r = appendText(out, text); !r.ok())
                return r;
        }
        return {};
    }
    case TypeList:
        return writeList(out, value.toList(), depth);
    case TypeMap:
        if (depth >= BoxCodec::MaxNesting)
            return unsupported(QStringLiteral("Cannot write values nested this deeply."));
        if (id == QMetaType::QVariantMap)
            return writeTextKeyedMap(out, value.toMap(), depth);
        if (id == QMetaType::QVariantHash)
            return writeTextKeyedMap(out, value.toHash(), depth);
        {
            const BoxMap map = value.value<BoxMap>();
            out.append(char(TypeMap));
            putU32(out, quint32(map.entries.size()));
            for (const auto &[k, v] : map.entries) {
                if (BoxResult r = writeValue(out, k, depth + 1); !r.ok())
                    return r;
                if (BoxResult r = writeValue(out, v, depth + 1); !r.ok())
                    return r;
            }
        }
        return {};
    case TypeBigInt: {
        const QString numeral = value.value<BoxBigInt>().numeral;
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
        out.append(char(when.timeSpec() == Qt::UTC ? 1 : 0));
        return {};
    }
    default:
        return unsupported(QStringLiteral("Cannot write type byte %1.").arg(*type));
    }
}

quint32 readU32(QByteArrayView data, qint64 pos)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.data()) + pos);
}

// Why the frame at pos is bad, or nothing when its length and checksum hold.
QString badFrame(QByteArrayView data, qint64 pos)
{
    const qint64 left = data.size() - pos;
    if (left < 4)
        return QStringLiteral("%1 bytes are too few for a frame").arg(left);
    const quint32 length = readU32(data, pos);
    if (length < BoxCodec::MinFrameLength)
        return QStringLiteral("frame length %1 is below %2").arg(length).arg(BoxCodec::MinFrameLength);
    if (qint64(length) > left)
        return QStringLiteral("frame length %1 runs past the end of the file").arg(length);
    if (Crc32::compute(data.sliced(pos, length - 4)) != readU32(data, pos + length - 4))
        return QStringLiteral("checksum does not match");
    return {};
}

// Below this a candidate's checksum is computed directly; above it, from the index.
constexpr quint32 DirectChecksumLimit = 1024;

// The first position from `from` on where a whole frame's length and checksum hold, or -1.
qint64 nextGoodFrame(QByteArrayView data, qint64 from, std::optional<Crc32Index> &index)
{
    const qint64 size = data.size();
    for (qint64 pos = from; pos + BoxCodec::MinFrameLength <= size; ++pos) {
        const quint32 length = readU32(data, pos);
        if (length < BoxCodec::MinFrameLength || qint64(length) > size - pos)
            continue;
        quint32 crc = 0;
        if (length <= DirectChecksumLimit) {
            crc = Crc32::compute(data.sliced(pos, length - 4));
        } else {
            if (!index)
                index.emplace(data);
            crc = index->compute(pos, length - 4);
        }
        if (crc == readU32(data, pos + length - 4))
            return pos;
    }
    return -1;
}

} // namespace

std::optional<quint8> BoxCodec::typeByteOf(const QVariant &value)
{
    if (BoxValue::isNull(value))
        return TypeNull;
    const QMetaType type = value.metaType();
    const int id = type.id();
    if (id == QMetaType::Bool)
        return TypeBool;
    if (isIntegerType(id))
        return TypeInt;
    if (id == QMetaType::Double || id == QMetaType::Float)
        return TypeDouble;
    if (id == QMetaType::QString)
        return TypeText;
    if (id == QMetaType::QByteArray)
        return TypeBytes;
    if (type == QMetaType::fromType<QList<qint64>>() || type == QMetaType::fromType<QList<int>>())
        return TypeIntList;
    if (type == QMetaType::fromType<QList<double>>())
        return TypeDoubleList;
    if (type == QMetaType::fromType<QList<bool>>())
        return TypeBoolList;
    if (id == QMetaType::QStringList)
        return TypeTextList;
    if (id == QMetaType::QVariantList)
        return TypeList;
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash ||
        type == QMetaType::fromType<BoxMap>())
        return TypeMap;
    if (id == QMetaType::QDateTime)
        return TypeDateTime;
    if (type == QMetaType::fromType<BoxBigInt>())
        return TypeBigInt;
    return std::nullopt;
}

BoxResult BoxCodec::appendValue(QByteArray &out, const QVariant &value)
{
    const qsizetype start = out.size();
    BoxResult result = writeValue(out, value, 0);
    if (!result.ok())
        out.truncate(start);
    return result;
}

BoxResult BoxCodec::appendFrame(QByteArray &out, const BoxKey &key, const std::optional<QVariant> &value)
{
    const qsizetype start = out.size();
    out.append(4, '\0');
    if (key.isInteger()) {
        out.append(char(0));
        putU32(out, key.integer());
    } else {
        const QByteArray utf8 = key.text().toUtf8();
        if (utf8.size() > MaxTextKeyBytes) {
            out.truncate(start);
            return unsupported(QStringLiteral("Cannot write a key of %1 bytes; keys hold at most %2 bytes.")
                                   .arg(utf8.size())
                                   .arg(MaxTextKeyBytes));
        }
        out.append(char(1));
        out.append(char(utf8.size()));
        out.append(utf8);
    }
    if (value) {
        if (BoxResult r = writeValue(out, *value, 0); !r.ok()) {
            out.truncate(start);
            return r;
        }
    }
    const qint64 length = qint64(out.size() - start) + 4;
    if (length > qint64(std::numeric_limits<quint32>::max())) {
        out.truncate(start);
        return unsupported(QStringLiteral("Cannot write a frame of more than 4 GiB."));
    }
    qToLittleEndian<quint32>(quint32(length), out.data() + start);
    putU32(out, Crc32::compute(QByteArrayView(out).sliced(start)));
    return {};
}

BoxResult BoxCodec::readValue(QByteArrayView bytes, QVariant &value, quint8 *type)
{
    Reader reader(bytes);
    quint8 t = 0;
    if (!reader.value(value, t, 0))
        return reader.error();
    if (reader.left() != 0)
        return formatError(QStringLiteral("%1 bytes follow the value.").arg(reader.left()));
    if (type)
        *type = t;
    return {};
}

BoxCodec::Scan BoxCodec::scan(QByteArrayView data, const std::function<void(Frame &&)> &onFrame)
{
    Scan scan;
    const qint64 size = data.size();
    std::optional<Crc32Index> index;
    qint64 pos = 0;
    while (pos < size) {
        const QString bad = badFrame(data, pos);
        if (!bad.isEmpty()) {
            const qint64 next = nextGoodFrame(data, pos + 1, index);
            scan.damage.append({pos, (next < 0 ? size : next) - pos, next < 0, bad});
            if (next < 0)
                break;
            pos = next;
            continue;
        }
        const quint32 length = readU32(data, pos);
        Reader reader(data.sliced(pos + 4, length - 8));
        Frame frame;
        bool readable = reader.key(frame.key);
        if (readable && reader.left() == 0)
            frame.deletion = true;
        else if (readable)
            readable = reader.value(frame.value, frame.type, 0);
        if (readable) {
            frame.offset = pos;
            frame.length = length;
            onFrame(std::move(frame));
        } else {
            scan.unreadable.append({pos, length, reader.error().message});
        }
        pos += length;
    }
    return scan;
}

} // namespace camloom
