// The bytes of box frames: the exact layout, every value type both ways, and reading hostile input.
#include "store/boxcodec.h"
#include "store/boxvalue.h"
#include "store/crc32.h"
#include "store/crc32index.h"

#include <QDateTime>
#include <QPoint>
#include <QtEndian>
#include <QTest>

#include <cmath>
#include <limits>

using namespace camloom;

Q_DECLARE_METATYPE(std::optional<QVariant>)

namespace {

// Builds a frame without the codec, so that tests can wrap bodies the codec would refuse to write.
// The checksum is correct for any body, which gets the frame past the checksum test and on to the
// reading of its key and value.
QByteArray frame(const QByteArray &body)
{
    QByteArray out(4, '\0');
    // The length counts the whole frame: itself, the body and the checksum, 4 + 10 + 4 = 18 for a
    // body of 10 bytes. An empty body gives 8, the smallest valid length.
    qToLittleEndian<quint32>(quint32(body.size() + 8), out.data());
    out += body;
    char crc[4];
    // Computed before the checksum is added, so it covers the length field and the body.
    qToLittleEndian<quint32>(Crc32::compute(out), crc);
    return out + QByteArray(crc, 4);
}

// Used for correct counts as well as for lengths and counts that claim far more than the input
// holds.
QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    return QByteArray(b, 4);
}

// Copies the bit pattern and then fixes the byte order. Integers and dates are stored in this form
// too, not only doubles.
QByteArray f64(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    char b[8];
    qToLittleEndian<quint64>(bits, b);
    return QByteArray(b, 8);
}

// A text key is its kind 01, one byte for the length and then the UTF-8 text, 8 bytes here.
const QByteArray pinnedKey = QByteArray::fromHex("0106") + "pinned";

struct Scanned
{
    // Readable frames in file order, deletions included; what could not be read is listed in the
    // scan.
    QList<BoxCodec::Frame> frames;
    BoxCodec::Scan scan;
};

Scanned scanAll(const QByteArray &bytes)
{
    Scanned out;
    out.scan = BoxCodec::scan(bytes, [&](BoxCodec::Frame &&f) { out.frames.append(std::move(f)); });
    return out;
}

// "start..end" per damaged stretch, "start..end end" when nothing good follows it.
QString damageOf(const BoxCodec::Scan &scan)
{
    QStringList spans;
    // The end is exclusive: 3 damaged bytes at offset 18 give 18..21. A scan without damage gives
    // an empty text, which the rows below use to expect none.
    for (const BoxCodec::Damage &d : scan.damage)
        spans.append(
            QStringLiteral("%1..%2%3").arg(d.offset).arg(d.offset + d.length).arg(d.toEnd ? " end" : ""));
    return spans.join(QStringLiteral(", "));
}

} // namespace

class TestBoxCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crcMatchesTheCheckValue()
    {
        // The published check value of CRC-32/ISO-HDLC.
        QCOMPARE(Crc32::compute("123456789"), 0xCBF43926u);
        // No input gives 0, which the empty ranges at the end of this class rely on as well.
        QCOMPARE(Crc32::compute(QByteArray()), 0u);
        const QByteArray long_(1000, 'x');
        QCOMPARE(Crc32::compute(long_), 0x3B41C9E6u);
    }

    void workedExample()
    {
        QByteArray put;
        QVERIFY(BoxCodec::appendFrame(put, BoxKey("pinned"), QVariant(true)).ok());
        // 12 00 00 00 is the length 18, 01 06 the key's kind and length, then come the six
        // letters, 03 01 for type 3 with the value true, and four bytes of checksum.
        QCOMPARE(put.toHex(' '), QByteArray("12 00 00 00 01 06 70 69 6e 6e 65 64 03 01 8a ab 31 73"));

        QByteArray deletion;
        QVERIFY(BoxCodec::appendFrame(deletion, BoxKey("pinned"), std::nullopt).ok());
        // Nothing stands between key and checksum, and that is what makes it a deletion. A stored
        // null still has its type byte 0. Without the two bytes of type and value the length drops
        // from 18 to 16.
        QCOMPARE(deletion.toHex(' '), QByteArray("10 00 00 00 01 06 70 69 6e 6e 65 64 73 5a 52 8c"));

        // Frames follow each other without a separator, so the second one is found through the
        // length of the first.
        const Scanned s = scanAll(put + deletion);
        QVERIFY(s.scan.unreadable.isEmpty());
        QVERIFY(!s.scan.damaged());
        QCOMPARE(s.frames.size(), 2);
        QCOMPARE(s.frames[0].key, BoxKey("pinned"));
        QCOMPARE(s.frames[0].type, quint8(3));
        QCOMPARE(s.frames[0].value, QVariant(true));
        QCOMPARE(s.frames[0].length, 18u);
        QVERIFY(s.frames[1].deletion);
        QCOMPARE(s.frames[1].offset, 18);
    }

    void integerKeyLayout()
    {
        QByteArray out;
        QVERIFY(
            BoxCodec::appendFrame(out, BoxKey(quint32(4294967295u)), QVariant::fromValue(qint64(1))).ok());
        // Skips the length field: kind 00, then the key as four bytes. This is the largest integer
        // key, so it also shows that the key is read back unsigned.
        QCOMPARE(out.mid(4, 5).toHex(), QByteArray("00ffffffff"));
        // value(0) gives a default frame when nothing was read, so the comparison fails instead of
        // stopping the program.
        QCOMPARE(scanAll(out).frames.value(0).key, BoxKey(quint32(4294967295u)));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("read");

        const QVariant null = BoxValue::null();
        // 9007199254740993, the first integer a double cannot hold. Integers are stored as
        // doubles, so it comes back as 9007199254740992.
        const qint64 big = (qint64(1) << 53) + 1;
        QTest::newRow("null") << null << 0 << null;
        QTest::newRow("invalid variant is null") << QVariant() << 0 << null;
        QTest::newRow("int") << QVariant(3) << 1 << QVariant::fromValue(qint64(3));
        QTest::newRow("negative qint64")
            << QVariant::fromValue(qint64(-42)) << 1 << QVariant::fromValue(qint64(-42));
        QTest::newRow("2^53 + 1 loses its last bit")
            << QVariant::fromValue(big) << 1 << QVariant::fromValue(qint64(1) << 53);
        QTest::newRow("-(2^53 + 1) too")
            << QVariant::fromValue(-big) << 1 << QVariant::fromValue(-(qint64(1) << 53));
        // As a double this value rounds up to 2^63, one past the range of qint64, and a plain cast
        // back would be undefined. Reading has to stop at the maximum instead.
        QTest::newRow("int64 max stays in range")
            << QVariant::fromValue(std::numeric_limits<qint64>::max()) << 1
            << QVariant::fromValue(std::numeric_limits<qint64>::max());
        QTest::newRow("1.0 stays a double") << QVariant(1.0) << 2 << QVariant(1.0);
        QTest::newRow("double") << QVariant(0.55) << 2 << QVariant(0.55);
        // 0.5 is exact in both widths, so widening changes nothing that the comparison could
        // notice.
        QTest::newRow("float widens") << QVariant(0.5f) << 2 << QVariant(0.5);
        // NaN does not equal itself, so this row passes only because BoxValue::same() accepts two
        // NaNs.
        QTest::newRow("NaN") << QVariant(std::nan("")) << 2 << QVariant(std::nan(""));
        QTest::newRow("true") << QVariant(true) << 3 << QVariant(true);
        QTest::newRow("false") << QVariant(false) << 3 << QVariant(false);
        // A null QString is written as text of length 0 and not as a null value, so it comes back
        // as type 4.
        QTest::newRow("empty text") << QVariant(QString()) << 4 << QVariant(QString(""));
        QTest::newRow("text") << QVariant(QStringLiteral("dracula")) << 4
                              << QVariant(QStringLiteral("dracula"));
        // Decoders often drop a leading U+FEFF as a byte order mark; here it is part of the text
        // and must survive.
        QTest::newRow("non-ASCII text keeps a leading BOM")
            << QVariant(QStringLiteral("\uFEFFgrüße ✓ 😀")) << 4
            << QVariant(QStringLiteral("\uFEFFgrüße ✓ 😀"));
        // The length is given because the data starts with a zero byte, which would otherwise end
        // the literal at once.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3)) << 5
                               << QVariant(QByteArray("\x00\xff\x10", 3));
        QTest::newRow("int list") << QVariant::fromValue(QList<qint64>{1, -2, 3}) << 6
                                  << QVariant::fromValue(QList<qint64>{1, -2, 3});
        QTest::newRow("QList<int> reads as qint64")
            << QVariant::fromValue(QList<int>{7}) << 6 << QVariant::fromValue(QList<qint64>{7});
        QTest::newRow("double list") << QVariant::fromValue(QList<double>{1.0, 0.25}) << 7
                                     << QVariant::fromValue(QList<double>{1.0, 0.25});
        QTest::newRow("bool list") << QVariant::fromValue(QList<bool>{true, false}) << 8
                                   << QVariant::fromValue(QList<bool>{true, false});
        QTest::newRow("text list") << QVariant(QStringList{"a", "", "ü"}) << 9
                                   << QVariant(QStringList{"a", "", "ü"});
        // Items of different types need the general list, where each carries its own type: 1
        // returns as qint64 while 1.0 stays a double.
        const QVariantList mixed{QVariant(1), QVariant(1.0), null, QVariant("x"), QVariantList{true}};
        const QVariantList mixedRead{QVariant::fromValue(qint64(1)), QVariant(1.0), null, QVariant("x"),
                                     QVariantList{true}};
        QTest::newRow("general list with a null") << QVariant(mixed) << 10 << QVariant(mixedRead);
        // "b" stands before 2 on purpose, since sorting the keys or turning them into text would
        // change this map.
        const BoxMap map{{{QVariant("b"), QVariant(1.5)}, {QVariant::fromValue(qint64(2)), QVariant("two")}}};
        QTest::newRow("map keeps order and key types")
            << QVariant::fromValue(map) << 11 << QVariant::fromValue(map);
        // QVariantMap sorts its keys, so "a" comes first here although the row below lists "b"
        // first.
        const BoxMap fromVariantMap{{{QVariant("a"), QVariant(true)}, {QVariant("b"), null}}};
        QTest::newRow("QVariantMap reads as BoxMap")
            << QVariant(QVariantMap{{"b", null}, {"a", true}}) << 11 << QVariant::fromValue(fromVariantMap);
        // Both kinds of date are written as type 18, so the frame has to record which of them it
        // holds.
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        QTest::newRow("UTC date") << QVariant(utc) << 18 << QVariant(utc);
        // One day before the epoch, so negative times are covered too.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(-86400000, Qt::LocalTime);
        QTest::newRow("local date") << QVariant(local) << 18 << QVariant(local);
        // Thirty digits are far beyond qint64, so the number travels as its decimal text.
        const BoxBigInt huge{QStringLiteral("-123456789012345678901234567890")};
        QTest::newRow("big integer") << QVariant::fromValue(huge) << 17 << QVariant::fromValue(huge);
    }

    void roundTrip()
    {
        QFETCH(QVariant, written);
        QFETCH(int, type);
        QFETCH(QVariant, read);

        QByteArray bytes;
        QVERIFY(BoxCodec::appendFrame(bytes, BoxKey("k"), written).ok());
        const Scanned s = scanAll(bytes);
        QVERIFY(s.scan.unreadable.isEmpty() && !s.scan.damaged());
        QCOMPARE(s.frames.size(), 1);
        // Checked apart from the value, because a value could survive the trip under the wrong
        // type.
        QCOMPARE(int(s.frames[0].type), type);
        QVERIFY(!s.frames[0].deletion);
        QVERIFY2(BoxValue::same(s.frames[0].value, read),
                 qPrintable(QStringLiteral("read back as %1").arg(s.frames[0].value.metaType().name())));
    }

    void readsLocalDateAndLenientBooleans()
    {
        QVariant value;
        quint8 type = 0;
        // readValue() starts at the type byte, without key or frame. Type 16 has no byte for the
        // time zone and is read as local time; the fraction 0.9 of a millisecond is cut off.
        QVERIFY(BoxCodec::readValue(QByteArray(1, char(16)) + f64(86400000.9), value, &type).ok());
        QCOMPARE(type, quint8(16));
        QCOMPARE(value.toDateTime(), QDateTime::fromMSecsSinceEpoch(86400000, Qt::LocalTime));
        QCOMPARE(value.toDateTime().timeSpec(), Qt::LocalTime);

        // Any byte but 0 counts as true, so 07 does.
        QVERIFY(BoxCodec::readValue(QByteArray::fromHex("0307"), value).ok());
        QCOMPARE(value, QVariant(true));
        // Type 8, the count 3 in little-endian order, then the items 01, 02 and 00.
        QVERIFY(BoxCodec::readValue(QByteArray::fromHex("0803000000010200"), value).ok());
        QCOMPARE(value.value<QList<bool>>(), (QList<bool>{true, true, false}));

        // Integers are truncated toward zero.
        QVERIFY(BoxCodec::readValue(QByteArray(1, char(1)) + f64(-2.9), value).ok());
        QCOMPARE(value, QVariant::fromValue(qint64(-2)));
    }

    void refusesWhatItCannotWrite_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // Only the beginning of the message, because the test compares with startsWith().
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown type")
            << "k" << QVariant(QPoint(1, 2))
            << "Cannot write, unknown type: QPoint. Is a type adapter registered for it?";
        // The first item can be written, so the failure comes when part of the list has already
        // been handled.
        QTest::newRow("unknown type in a list")
            << "k" << QVariant(QVariantList{1, QPoint()}) << "Cannot write, unknown type: QPoint.";
        // The key's length is stored in one byte, which ends at 255.
        QTest::newRow("key of 256 bytes")
            << QString(256, 'k') << QVariant(1) << "Cannot write a key of 256 bytes";
        QTest::newRow("bad big integer")
            << "k" << QVariant::fromValue(BoxBigInt{"12a"}) << "Cannot write a big integer";
        QTest::newRow("invalid date") << "k" << QVariant(QDateTime()) << "Cannot write an invalid date.";
    }

    void refusesWhatItCannotWrite()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, message);

        // Starts with content, because a refused value must leave bytes already in the buffer
        // alone and add none of its own.
        QByteArray out("kept");
        const BoxResult r = BoxCodec::appendFrame(out, BoxKey(key), value);
        QCOMPARE(r.error, BoxResult::Error::Unsupported);
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        QCOMPARE(out, QByteArray("kept"));
        // A valid frame can still be added to the same buffer after the refusal.
        QVERIFY(BoxCodec::appendFrame(out, BoxKey(QString(255, 'k')), QVariant(1)).ok());
    }

    void keyOfExactly255BytesFits()
    {
        QByteArray out;
        QVERIFY(BoxCodec::appendFrame(out, BoxKey(QString(255, 'k')), std::nullopt).ok());
        // The length byte is ff here and has to be read as unsigned, since a signed char would
        // make it -1.
        QCOMPARE(scanAll(out).frames.value(0).key.text(), QString(255, 'k'));
    }

    // A bad frame (torn, bad length, bad checksum) is damage up to the next position where a frame's length
    // and checksum both hold; a frame with a good checksum that cannot be read is passed over. Hostile
    // counts never allocate beyond the input.
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames");
        // Written the way damageOf() prints it.
        QTest::addColumn<QString>("damage");
        // The beginning of the one expected reason, or empty when each frame with a good checksum
        // can be read.
        QTest::addColumn<QString>("unreadable");

        const QByteArray good = frame(pinnedKey + QByteArray::fromHex("0301")); // 18 bytes
        QByteArray badCrc = good;
        // Flips one bit of the checksum and leaves the length correct.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 1);
        // 12 bytes whose length claims 7, less than the 8 that length and checksum take up by
        // themselves.
        const QByteArray tooShort = u32(7) + QByteArray(8, '\0');
        // Claims 1000 bytes where only 24 follow the good frame.
        const QByteArray tooLong = u32(1000) + QByteArray(20, '\0');

        QTest::newRow("empty") << QByteArray() << 0 << ""
                               << "";
        QTest::newRow("3-byte tail") << good + "abc" << 1 << "18..21 end"
                                     << "";
        QTest::newRow("length below 8 at the end") << good + tooShort << 1 << "18..30 end"
                                                   << "";
        QTest::newRow("length past the end") << good + tooLong << 1 << "18..42 end"
                                             << "";
        // The damage runs from 18 to 36, where the third frame starts and is read as usual.
        QTest::newRow("bad checksum costs only its own frame") << good + badCrc + good << 2 << "18..36"
                                                               << "";
        QTest::newRow("length 0xFFFFFFFF before good frames") << u32(0xFFFFFFFF) + good + good << 2 << "0..4"
                                                              << "";
        QTest::newRow("length 0, then good frames") << good + u32(0) + good << 2 << "18..22"
                                                    << "";
        QTest::newRow("length 7, then good frames") << good + tooShort + good << 2 << "18..30"
                                                    << "";
        // Trusting the wrong length of 19 would land one byte inside the second frame and lose it.
        // The search has to look at the positions in between and finds the frame at 18.
        QTest::newRow("first frame's length one too long") << u32(19) + good.mid(4) + good << 1 << "0..18"
                                                           << "";
        QTest::newRow("garbage between frames") << good + QByteArray(37, '\xa5') + good << 2 << "18..55"
                                                << "";
        // 18 bad bytes, a good frame up to 36, 4 bad bytes, a good frame up to 58 and a tail of 2.
        // Each stretch is reported by itself and only the last one reaches the end.
        QTest::newRow("two damaged stretches")
            << badCrc + good + u32(0xFFFFFFFF) + good + "ab" << 2 << "0..18, 36..40, 58..60 end"
            << "";

        const QByteArray unknown99 = frame(pinnedKey + QByteArray(1, char(99)));
        QTest::newRow("unknown type 99 is passed over")
            << good + unknown99 + good << 2 << ""
            << "Cannot read, unknown typeId: 99. Is a type adapter";
        // The shortest length that is accepted. The checksum holds, so this is not damage, but the
        // empty body has no key to read.
        QTest::newRow("frame of exactly 8 bytes has no key") << good + frame(QByteArray()) << 1 << ""
                                                             << "Not enough bytes available.";
        QTest::newRow("key kind 2") << frame(QByteArray::fromHex("02")) << 0 << ""
                                    << "Unsupported key type. Frame might be corrupted.";
        // The key claims 255 bytes and the body holds 2 more; reading must not run on into the
        // checksum or the next frame.
        QTest::newRow("text key past the frame") << frame(QByteArray::fromHex("01ff") + "ab") << 0 << ""
                                                 << "Not enough bytes available.";
        QTest::newRow("text of 4 GiB claimed")
            << frame(pinnedKey + QByteArray::fromHex("04") + u32(0xFFFFFFFF)) << 0 << ""
            << "Not enough bytes available.";
        // 2^29 items of 8 bytes are 2^32 bytes, which is 0 in 32 bits. A size check in that width
        // would let the count through.
        QTest::newRow("int list of 2^29 claimed")
            << frame(pinnedKey + QByteArray::fromHex("06") + u32(0x20000000) + f64(1)) << 0 << ""
            << "Not enough bytes available.";
        // Each text needs at least the 4 bytes of its length, so 2^30 of them also come to 2^32.
        QTest::newRow("text list of 2^30 claimed")
            << frame(pinnedKey + QByteArray::fromHex("09") + u32(0x40000000) + u32(0)) << 0 << ""
            << "Not enough bytes available.";
        QTest::newRow("general list of 2^32-1 claimed")
            << frame(pinnedKey + QByteArray::fromHex("0a") + u32(0xFFFFFFFF) + QByteArray(2, '\0')) << 0 << ""
            << "Not enough bytes available.";
        // A pair takes at least 2 bytes, so this count reaches 2^32 as well.
        QTest::newRow("map of 2^31 claimed")
            << frame(pinnedKey + QByteArray::fromHex("0b") + u32(0x80000000) + QByteArray(3, '\0')) << 0 << ""
            << "Not enough bytes available.";
        // Each level is a list with a single item, 5 bytes long, and a null sits innermost. No
        // count is false here; the depth alone is refused, as each level would otherwise cost
        // another nested call.
        QByteArray deep;
        for (int i = 0; i < 200; ++i)
            deep += QByteArray::fromHex("0a") + u32(1);
        QTest::newRow("lists nested 200 deep") << frame(pinnedKey + deep + QByteArray(1, '\0')) << 0 << ""
                                               << "Cannot read values nested this deeply.";
        // c3 opens a two-byte character, but 28 cannot continue one.
        QTest::newRow("invalid UTF-8 key")
            << frame(QByteArray::fromHex("0102c328") + QByteArray(1, '\0')) << 0 << ""
            << "Cannot decode text";
        QTest::newRow("invalid UTF-8 text")
            << frame(pinnedKey + QByteArray::fromHex("0401000000ff")) << 0 << ""
            << "Cannot decode text";
        // NaN has no integer value and casting it would be undefined, so the reader has to refuse
        // it.
        QTest::newRow("integer NaN") << frame(pinnedKey + QByteArray(1, char(1)) + f64(std::nan(""))) << 0
                                     << ""
                                     << "Cannot read an integer";
        QTest::newRow("big integer not a numeral")
            << frame(pinnedKey + QByteArray::fromHex("1103") + "1x2") << 0 << ""
            << "Cannot read a big integer";
        // 1e17 milliseconds are about three million years. The last byte completes the value, so
        // only its size is at fault.
        QTest::newRow("date beyond the range")
            << frame(pinnedKey + QByteArray(1, char(18)) + f64(1e17) + "\x01") << 0 << ""
            << "Cannot read a date";
        // The value ends before the frame does. The next frame is found through the length, so the
        // two extra bytes do no harm.
        QTest::newRow("bytes after the value are skipped")
            << frame(pinnedKey + QByteArray::fromHex("0301ffff")) + good << 2 << ""
            << "";
    }

    void hostileInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QFETCH(QString, damage);
        QFETCH(QString, unreadable);

        const Scanned s = scanAll(bytes);
        QCOMPARE(s.frames.size(), frames);
        QCOMPARE(damageOf(s.scan), damage);
        if (unreadable.isEmpty()) {
            QVERIFY(s.scan.unreadable.isEmpty());
        } else {
            // Exactly one entry: a frame that cannot be read must not be reported twice or break
            // up into several.
            QCOMPARE(s.scan.unreadable.size(), 1);
            QVERIFY2(s.scan.unreadable[0].reason.startsWith(unreadable),
                     qPrintable(s.scan.unreadable[0].reason));
        }
        // Frames, unreadable frames and damage account for every byte, once.
        qint64 covered = 0;
        // For the type 99 row this is 18 + 18 for the good frames and 17 for the unreadable one,
        // 53 bytes in all. A byte skipped silently or counted twice changes the sum.
        for (const BoxCodec::Frame &f : s.frames)
            covered += f.length;
        for (const BoxCodec::Unreadable &u : s.scan.unreadable)
            covered += u.length;
        for (const BoxCodec::Damage &d : s.scan.damage)
            covered += d.length;
        QCOMPARE(covered, qint64(bytes.size()));
    }

    // Past a bad frame, long candidates are checked through the range index: a frame of several KiB
    // behind the damage is still found, and the index agrees with a direct CRC over arbitrary ranges.
    void resyncFindsLongFrames()
    {
        // 6021 bytes: 4 for the length, 8 for the key, 1 for the type, 4 for the text's length,
        // 6000 of text and 4 of checksum.
        const QByteArray big =
            frame(pinnedKey + QByteArray::fromHex("04") + u32(6000) + QByteArray(6000, 'q'));
        const QByteArray good = frame(pinnedKey + QByteArray::fromHex("0301"));
        // The 7 bytes in front are no frame, so the search must step through them and try the long
        // frame at offset 7.
        const Scanned s = scanAll(u32(0xFFFFFFFF) + QByteArray(3, '\x7f') + big + good);
        QCOMPARE(s.frames.size(), 2);
        QCOMPARE(s.frames[0].value.toString(), QString(6000, 'q'));
        QCOMPARE(damageOf(s.scan), QStringLiteral("0..7"));

        QByteArray noise(5000, Qt::Uninitialized);
        // Computed rather than random, so a failing range fails again on the next run.
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + (i >> 3) * 31) & 0xFF);
        const Crc32Index index(noise);
        // Empty ranges, the whole input, the last byte, and ranges that start or end on or beside
        // a multiple of 64: {1, 63} ends at 64 and {63, 65} runs from 63 to 128.
        for (const auto &[offset, length] : {std::pair<qint64, qint64>{0, 0},
                                             {0, 5000},
                                             {1, 63},
                                             {63, 65},
                                             {64, 64},
                                             {100, 4321},
                                             {4999, 1},
                                             {1234, 0}})
            QCOMPARE(index.compute(offset, length),
                     Crc32::compute(QByteArrayView(noise).sliced(offset, length)));
    }
};

QTEST_GUILESS_MAIN(TestBoxCodec)
#include "tst_boxcodec.moc"
