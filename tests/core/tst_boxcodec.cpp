// The bytes of box frames: the exact layout, every value type both ways, and reading hostile input.
#include "store/boxcodec.h"
#include "store/boxvalue.h"
#include "store/crc32.h"

#include <QDateTime>
#include <QPoint>
#include <QtEndian>
#include <QTest>

#include <cmath>
#include <limits>

using namespace camloom;

Q_DECLARE_METATYPE(std::optional<QVariant>)

namespace {

// Builds a frame by hand: length, body, checksum. The body is taken as it is, so a test can put
// malformed content behind a correct checksum and get past the checks on the frame itself.
QByteArray frame(const QByteArray &body)
{
    QByteArray out(4, '\0');
    // The length counts itself and the checksum, 4 bytes each: a body of 10 bytes gives 18.
    qToLittleEndian<quint32>(quint32(body.size() + 8), out.data());
    out += body;
    char crc[4];
    // The checksum covers the length field too, so it can be computed only once that field is
    // filled in.
    qToLittleEndian<quint32>(Crc32::compute(out), crc);
    return out + QByteArray(crc, 4);
}

QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    return QByteArray(b, 4);
}

// The eight bytes of a double, lowest first. Type 1 integers and dates are stored this way as
// well, so the tests use it for them too.
QByteArray f64(double d)
{
    quint64 bits;
    // Copying the bytes is the defined way to get at the bits of a double; a pointer cast is not.
    std::memcpy(&bits, &d, 8);
    char b[8];
    qToLittleEndian<quint64>(bits, b);
    return QByteArray(b, 8);
}

// Key kind 01 for text, a length byte of 6, then the six letters. A type byte and its value come
// next in the body.
const QByteArray pinnedKey = QByteArray::fromHex("0106") + "pinned";

struct Scanned
{
    QList<BoxCodec::Frame> frames;
    BoxCodec::Scan scan;
};

// Collects the frames in file order through the callback. Those delivered before an error or
// damage stay in the list, so a test can check both what was read and why reading stopped.
Scanned scanAll(const QByteArray &bytes)
{
    Scanned out;
    out.scan = BoxCodec::scan(bytes, [&](BoxCodec::Frame &&f) { out.frames.append(std::move(f)); });
    return out;
}

} // namespace

// Writing is checked against literal bytes first, then in round trips through scan(). Frames that
// the writer would not produce are put together with the helpers above.
class TestBoxCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crcMatchesTheCheckValue()
    {
        // The published check value of CRC-32/ISO-HDLC.
        QCOMPARE(Crc32::compute("123456789"), 0xCBF43926u);
        QCOMPARE(Crc32::compute(QByteArray()), 0u);
        const QByteArray long_(1000, 'x');
        QCOMPARE(Crc32::compute(long_), 0x3B41C9E6u);
    }

    void workedExample()
    {
        QByteArray put;
        QVERIFY(BoxCodec::appendFrame(put, BoxKey("pinned"), QVariant(true)).ok());
        // 12 00 00 00 is the length 18, lowest byte first; 01 06 and six letters are the key; 03
        // 01 is the type bool with the value true; the last four bytes are the checksum.
        QCOMPARE(put.toHex(' '), QByteArray("12 00 00 00 01 06 70 69 6e 6e 65 64 03 01 8a ab 31 73"));

        QByteArray deletion;
        QVERIFY(BoxCodec::appendFrame(deletion, BoxKey("pinned"), std::nullopt).ok());
        // A deletion ends right after the key, with no type byte, which makes it two bytes shorter
        // than the put: 0x10 is 16. A stored null differs, since it still has its type byte 0.
        QCOMPARE(deletion.toHex(' '), QByteArray("10 00 00 00 01 06 70 69 6e 6e 65 64 73 5a 52 8c"));

        const Scanned s = scanAll(put + deletion);
        QVERIFY(s.scan.error.ok());
        QVERIFY(!s.scan.damaged);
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
        // Skips the 4-byte length: kind 00 marks an integer key, and its four bytes follow without
        // a length byte.
        QCOMPARE(out.mid(4, 5).toHex(), QByteArray("00ffffffff"));
        // value(0) gives a default frame when the scan found none, so a failure shows up as a
        // mismatch instead of an index out of range.
        QCOMPARE(scanAll(out).frames.value(0).key, BoxKey(quint32(4294967295u)));
    }

    // What is read back may differ from what was written: integers come back as qint64, floats as
    // double, and the type column pins the byte that stands in the file.
    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("read");

        const QVariant null = BoxValue::null();
        // Integers are stored as doubles, which hold 53 significant bits. 9007199254740993 lies
        // halfway between two doubles and rounds to the even one, 9007199254740992.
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
        // As a double this rounds up to 2^63, one more than a qint64 can hold, so the reader has
        // to bring it back to the maximum instead of converting it blindly.
        QTest::newRow("int64 max stays in range")
            << QVariant::fromValue(std::numeric_limits<qint64>::max()) << 1
            << QVariant::fromValue(std::numeric_limits<qint64>::max());
        QTest::newRow("1.0 stays a double") << QVariant(1.0) << 2 << QVariant(1.0);
        QTest::newRow("double") << QVariant(0.55) << 2 << QVariant(0.55);
        QTest::newRow("float widens") << QVariant(0.5f) << 2 << QVariant(0.5);
        QTest::newRow("NaN") << QVariant(std::nan("")) << 2 << QVariant(std::nan(""));
        QTest::newRow("true") << QVariant(true) << 3 << QVariant(true);
        QTest::newRow("false") << QVariant(false) << 3 << QVariant(false);
        // A null QString is stored as text of length 0, not as the null value, and comes back
        // empty.
        QTest::newRow("empty text") << QVariant(QString()) << 4 << QVariant(QString(""));
        QTest::newRow("text") << QVariant(QStringLiteral("dracula")) << 4
                              << QVariant(QStringLiteral("dracula"));
        // Text decoders often swallow a leading byte order mark; here it is part of the value and
        // must survive.
        QTest::newRow("non-ASCII text keeps a leading BOM")
            << QVariant(QStringLiteral("\uFEFFgrüße ✓ 😀")) << 4
            << QVariant(QStringLiteral("\uFEFFgrüße ✓ 😀"));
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
        const QVariantList mixed{QVariant(1), QVariant(1.0), null, QVariant("x"), QVariantList{true}};
        const QVariantList mixedRead{QVariant::fromValue(qint64(1)), QVariant(1.0), null, QVariant("x"),
                                     QVariantList{true}};
        QTest::newRow("general list with a null") << QVariant(mixed) << 10 << QVariant(mixedRead);
        // "b" stands before the integer key 2. A QVariantMap could hold neither this order nor the
        // integer key.
        const BoxMap map{{{QVariant("b"), QVariant(1.5)}, {QVariant::fromValue(qint64(2)), QVariant("two")}}};
        QTest::newRow("map keeps order and key types")
            << QVariant::fromValue(map) << 11 << QVariant::fromValue(map);
        // A QVariantMap is sorted by key, so a comes first here although b was listed first when
        // writing.
        const BoxMap fromVariantMap{{{QVariant("a"), QVariant(true)}, {QVariant("b"), null}}};
        QTest::newRow("QVariantMap reads as BoxMap")
            << QVariant(QVariantMap{{"b", null}, {"a", true}}) << 11 << QVariant::fromValue(fromVariantMap);
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        QTest::newRow("UTC date") << QVariant(utc) << 18 << QVariant(utc);
        // A day before 1970, so the stored milliseconds are negative.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(-86400000, Qt::LocalTime);
        QTest::newRow("local date") << QVariant(local) << 18 << QVariant(local);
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
        QVERIFY2(s.scan.error.ok(), qPrintable(s.scan.error.message));
        QCOMPARE(s.frames.size(), 1);
        QCOMPARE(int(s.frames[0].type), type);
        // Matters for the null rows: a null value must not be taken for a deleted key.
        QVERIFY(!s.frames[0].deletion);
        // A plain comparison would fail for NaN, which is not equal to itself, so BoxValue::same
        // decides.
        QVERIFY2(BoxValue::same(s.frames[0].value, read),
                 qPrintable(QStringLiteral("read back as %1").arg(s.frames[0].value.metaType().name())));
    }

    // Calls readValue on a bare value, a type byte and its content without a frame, for forms that
    // the round trips above do not write.
    void readsLocalDateAndLenientBooleans()
    {
        QVariant value;
        quint8 type = 0;
        // Type 16 is a date without the extra byte that type 18 has after its number. The fraction
        // of a millisecond is dropped: 86400000.9 reads as 86400000.
        QVERIFY(BoxCodec::readValue(QByteArray(1, char(16)) + f64(86400000.9), value, &type).ok());
        QCOMPARE(type, quint8(16));
        QCOMPARE(value.toDateTime(), QDateTime::fromMSecsSinceEpoch(86400000, Qt::LocalTime));
        QCOMPARE(value.toDateTime().timeSpec(), Qt::LocalTime);

        QVERIFY(BoxCodec::readValue(QByteArray::fromHex("0307"), value).ok());
        QCOMPARE(value, QVariant(true));
        // 08 is the bool list, 03 00 00 00 its count, then 01 02 00. The 2 reads as true, like the
        // 7 above.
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
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown type")
            << "k" << QVariant(QPoint(1, 2))
            << "Cannot write, unknown type: QPoint. Is a type adapter registered for it?";
        // The bad element comes after a good one, so looking at the first element is not enough.
        QTest::newRow("unknown type in a list")
            << "k" << QVariant(QVariantList{1, QPoint()}) << "Cannot write, unknown type: QPoint.";
        // The length of a text key is a single byte, so 255 is the most it can state.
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

        // The buffer starts with content to show that a refused write leaves it as it was, with no
        // half frame at its end.
        QByteArray out("kept");
        const BoxResult r = BoxCodec::appendFrame(out, BoxKey(key), value);
        QCOMPARE(r.error, BoxResult::Error::Unsupported);
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        QCOMPARE(out, QByteArray("kept"));
        // The same buffer still takes a good frame after the refusal, here with the longest key
        // allowed.
        QVERIFY(BoxCodec::appendFrame(out, BoxKey(QString(255, 'k')), QVariant(1)).ok());
    }

    void keyOfExactly255BytesFits()
    {
        QByteArray out;
        QVERIFY(BoxCodec::appendFrame(out, BoxKey(QString(255, 'k')), std::nullopt).ok());
        QCOMPARE(scanAll(out).frames.value(0).key.text(), QString(255, 'k'));
    }

    // A bad frame (torn, bad length, bad checksum) ends the good part of the file; a frame with a good
    // checksum that cannot be read is an error. Hostile counts never allocate beyond the input.
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<qint64>("goodLength");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("error");

        // Rows that start with this frame expect a goodLength of 18, its size.
        const QByteArray good = frame(pinnedKey + QByteArray::fromHex("0301"));
        QByteArray badCrc = good;
        // Flips one bit of the last checksum byte; length and content stay right.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 1);
        // 8 is the smallest length there can be, the length field and the checksum alone, so 7 is
        // impossible.
        QByteArray tooShort = u32(7) + QByteArray(8, '\0');
        QByteArray tooLong = u32(1000) + QByteArray(20, '\0');

        // An empty file is a valid box without entries, not a damaged one.
        QTest::newRow("empty") << QByteArray() << 0 << qint64(0) << false << "";
        QTest::newRow("3-byte tail") << good + "abc" << 1 << qint64(18) << true << "";
        QTest::newRow("length below 8") << good + tooShort << 1 << qint64(18) << true << "";
        QTest::newRow("length past the end") << good + tooLong << 1 << qint64(18) << true << "";
        // The third frame is intact but not delivered: reading stops at the bad one, and
        // goodLength stays at 18.
        QTest::newRow("bad checksum drops the good frames after it")
            << good + badCrc + good << 1 << qint64(18) << true << "";
        // The length and the checksum are right, so this is not damage; it fails only when the key
        // is read.
        QTest::newRow("frame of exactly 8 bytes has no key")
            << good + frame(QByteArray()) << 1 << qint64(18) << false << "Not enough bytes available.";
        QTest::newRow("key kind 2") << frame(QByteArray::fromHex("02")) << 0 << qint64(0) << false
                                    << "Unsupported key type. Frame might be corrupted.";
        // The key claims 255 bytes and two are there.
        QTest::newRow("text key past the frame") << frame(QByteArray::fromHex("01ff") + "ab") << 0
                                                 << qint64(0) << false << "Not enough bytes available.";
        QTest::newRow("unknown type 12")
            << good + frame(pinnedKey + QByteArray::fromHex("0c")) << 1 << qint64(18) << false
            << "Cannot read, unknown typeId: 12. Is a type adapter";
        QTest::newRow("text of 4 GiB claimed")
            << frame(pinnedKey + QByteArray::fromHex("04") + u32(0xFFFFFFFF)) << 0 << qint64(0) << false
            << "Not enough bytes available.";
        // 2^29 elements of 8 bytes make 2^32, which is 0 in 32-bit arithmetic, so a check done in
        // 32 bits would let this count through.
        QTest::newRow("int list of 2^29 claimed")
            << frame(pinnedKey + QByteArray::fromHex("06") + u32(0x20000000) + f64(1)) << 0 << qint64(0)
            << false << "Not enough bytes available.";
        // The same trap with the 4-byte length that each text needs: 2^30 times 4 is 2^32.
        QTest::newRow("text list of 2^30 claimed")
            << frame(pinnedKey + QByteArray::fromHex("09") + u32(0x40000000) + u32(0)) << 0 << qint64(0)
            << false << "Not enough bytes available.";
        // An element can be as small as one type byte, so even the lowest estimate for this count
        // is far more than the two bytes that follow.
        QTest::newRow("general list of 2^32-1 claimed")
            << frame(pinnedKey + QByteArray::fromHex("0a") + u32(0xFFFFFFFF) + QByteArray(2, '\0')) << 0
            << qint64(0) << false << "Not enough bytes available.";
        QTest::newRow("map of 2^31 claimed")
            << frame(pinnedKey + QByteArray::fromHex("0b") + u32(0x80000000) + QByteArray(3, '\0')) << 0
            << qint64(0) << false << "Not enough bytes available.";
        // Each level is a list holding one element, five bytes long, and a null closes the
        // innermost. The nesting is well formed, so only a limit on depth can refuse it before
        // recursion uses up the stack.
        QByteArray deep;
        for (int i = 0; i < 200; ++i)
            deep += QByteArray::fromHex("0a") + u32(1);
        QTest::newRow("lists nested 200 deep")
            << frame(pinnedKey + deep + QByteArray(1, '\0')) << 0 << qint64(0) << false
            << "Cannot read values nested this deeply.";
        // c3 opens a two-byte UTF-8 sequence, but 28 cannot continue one.
        QTest::newRow("invalid UTF-8 key") << frame(QByteArray::fromHex("0102c328") + QByteArray(1, '\0'))
                                           << 0 << qint64(0) << false << "Cannot decode text";
        // A text of one byte, ff, which does not occur in UTF-8.
        QTest::newRow("invalid UTF-8 text") << frame(pinnedKey + QByteArray::fromHex("0401000000ff")) << 0
                                            << qint64(0) << false << "Cannot decode text";
        QTest::newRow("integer NaN") << frame(pinnedKey + QByteArray(1, char(1)) + f64(std::nan(""))) << 0
                                     << qint64(0) << false << "Cannot read an integer";
        // 11 is hex for type 17, and 03 is the length of the digits that follow.
        QTest::newRow("big integer not a numeral") << frame(pinnedKey + QByteArray::fromHex("1103") + "1x2")
                                                   << 0 << qint64(0) << false << "Cannot read a big integer";
        // 1e17 milliseconds is some three million years. It would fit a qint64, so the date needs
        // a range check of its own.
        QTest::newRow("date beyond the range")
            << frame(pinnedKey + QByteArray(1, char(18)) + f64(1e17) + "\x01") << 0 << qint64(0) << false
            << "Cannot read a date";
        // The frame's length decides where the next one starts, not the end of the value: 20 bytes
        // with the two extra ones, then 18, makes 38.
        QTest::newRow("bytes after the value are skipped")
            << frame(pinnedKey + QByteArray::fromHex("0301ffff")) + good << 2 << qint64(38) << false << "";
    }

    // Damage and a read error are separate outcomes: the rows with damaged set expect no error
    // text, and the rows with an error text expect damaged to be false.
    void hostileInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QFETCH(qint64, goodLength);
        QFETCH(bool, damaged);
        QFETCH(QString, error);

        const Scanned s = scanAll(bytes);
        QCOMPARE(s.frames.size(), frames);
        QCOMPARE(s.scan.goodLength, goodLength);
        QCOMPARE(s.scan.damaged, damaged);
        if (error.isEmpty()) {
            QVERIFY2(s.scan.error.ok(), qPrintable(s.scan.error.message));
        } else {
            // Unreadable content is a Format error, whereas a value that cannot be written gives
            // Unsupported.
            QCOMPARE(s.scan.error.error, BoxResult::Error::Format);
            QVERIFY2(s.scan.error.message.startsWith(error), qPrintable(s.scan.error.message));
        }
    }
};

QTEST_GUILESS_MAIN(TestBoxCodec)
#include "tst_boxcodec.moc"
