/*
 * Turns keys and values into checksummed frames and back. A frame is a 4-byte length, the key, an
 * optional value and a CRC-32; the length counts the whole frame, itself and the checksum
 * included. appendFrame() builds one, and scan() walks a run of them, handing good frames to a
 * callback and searching for the next good one after damage. appendValue() and readValue() handle
 * a bare value without a frame around it.
 */
#include "boxcodec.h"

#include "boxreader.h"
#include "boxvalue.h"
#include "boxwriter.h"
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

using namespace BoxFormat;

namespace {

// The caller must make sure that four bytes exist at pos; pos needs no alignment.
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
    // Both length checks come before the checksum, because the length decides which bytes are
    // summed and where the stored sum is read.
    const quint32 length = readU32(data, pos);
    if (length < BoxCodec::MinFrameLength)
        return QStringLiteral("frame length %1 is below %2").arg(length).arg(BoxCodec::MinFrameLength);
    if (qint64(length) > left)
        return QStringLiteral("frame length %1 runs past the end of the file").arg(length);
    // The sum covers the length field and the body, everything except its own last four bytes.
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
    // Damage may have hit a length field, so frame borders cannot be trusted and each byte
    // position is tried. The cheap length test drops most wrong positions before a checksum is
    // needed.
    for (qint64 pos = from; pos + BoxCodec::MinFrameLength <= size; ++pos) {
        const quint32 length = readU32(data, pos);
        if (length < BoxCodec::MinFrameLength || qint64(length) > size - pos)
            continue;
        quint32 crc = 0;
        if (length <= DirectChecksumLimit) {
            crc = Crc32::compute(data.sliced(pos, length - 4));
        } else {
            // Built at the first long candidate and kept by scan() for its later searches, so one
            // scan builds it at most once.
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

// Types can share a byte, as float and double or the two integer lists do, so the byte does not
// tell which was given. No byte means the type cannot be stored.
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
    // Such list types have no built-in id constant, so the metatypes themselves are compared.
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

// On failure, out is cut back to its earlier size, so what the caller had in it survives and no
// half-written value remains.
BoxResult BoxCodec::appendValue(QByteArray &out, const QVariant &value)
{
    const qsizetype start = out.size();
    BoxResult result = BoxWriter::writeValue(out, value, 0);
    if (!result.ok())
        out.truncate(start);
    return result;
}

// Deleting an integer key gives 4 length bytes, the tag 0, 4 key bytes and 4 checksum bytes: a
// length of 13. Each failure path truncates out to where the frame began.
BoxResult BoxCodec::appendFrame(QByteArray &out, const BoxKey &key, const std::optional<QVariant> &value)
{
    const qsizetype start = out.size();
    // Holds the place of the length, which is known only after the key and value are written.
    out.append(4, '\0');
    if (key.isInteger()) {
        out.append(char(0));
        BoxWriter::putU32(out, key.integer());
    } else {
        const QByteArray utf8 = key.text().toUtf8();
        // The limit counts UTF-8 bytes, not characters ("é" takes two), because that count is
        // stored in a single byte.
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
    // Without a value the key is followed directly by the checksum, which is how scan() recognises
    // a deletion.
    if (value) {
        if (BoxResult r = BoxWriter::writeValue(out, *value, 0); !r.ok()) {
            out.truncate(start);
            return r;
        }
    }
    // The 4 is for the checksum still to come.
    const qint64 length = qint64(out.size() - start) + 4;
    if (length > qint64(std::numeric_limits<quint32>::max())) {
        out.truncate(start);
        return unsupported(QStringLiteral("Cannot write a frame of more than 4 GiB."));
    }
    // Has to be filled in before the checksum is computed, since the sum covers it.
    qToLittleEndian<quint32>(quint32(length), out.data() + start);
    BoxWriter::putU32(out, Crc32::compute(QByteArrayView(out).sliced(start)));
    return {};
}

// The bytes must hold exactly one value; leftovers are an error. type is set on success alone, but
// value may have been changed even when an error is returned.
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

// Take frames at 0, 20 and 50 in 100 bytes. If the one at 20 is damaged, the search starts at 21,
// finds 50 and records 30 damaged bytes; if nothing good follows, it records the remaining 80 as a
// damaged tail and stops.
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
        // Drops the length in front and the checksum behind. The 13-byte deletion above leaves 5
        // bytes, all taken by the key.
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
            // The checksum held but the content could not be decoded. The length can still be
            // relied on, so just this frame is skipped, and it is listed apart from damage.
            scan.unreadable.append({pos, length, reader.error().message});
        }
        pos += length;
    }
    return scan;
}

} // namespace camloom
