// Damage inside a box file: every single-bit flip in every frame and hostile length fields cost only the
// frames they touch, the damaged original is kept beside the file, and frames whose checksum holds but
// whose value cannot be read are passed over.
#include "store/box.h"
#include "store/boxcodec.h"
#include "store/boxio.h"
#include "store/boxvalue.h"
#include "store/crc32.h"
#include "store/damagedcopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <cerrno>
#include <map>
#include <set>

using namespace camloom;

namespace {

// Syncing is beside the point here and would make a thousand opens slow on a real disk.
class NoSyncIo : public BoxIo
{
public:
    int sync(int) override { return 0; }
    int syncFolder(const QByteArray &) override { return 0; }
};

// Refuses to create the damaged copy, as a full disk would.
class NoRoomForCopiesIo : public BoxIo
{
public:
    int open(const QByteArray &path, int flags, int mode) override
    {
        if (path.contains(".damaged-")) {
            errno = ENOSPC;
            return -1;
        }
        return BoxIo::open(path, flags, mode);
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    return QByteArray(b, 4);
}

QByteArray frameOf(const BoxKey &key, const std::optional<QVariant> &value)
{
    QByteArray out;
    BoxCodec::appendFrame(out, key, value);
    return out;
}

// A frame with a good checksum around any body.
QByteArray rawFrame(const QByteArray &body)
{
    QByteArray out = u32(quint32(body.size() + 8)) + body;
    return out + u32(Crc32::compute(out));
}

using Values = std::map<QString, QVariant>;

Values valuesOf(const QByteArray &bytes)
{
    Values values;
    BoxCodec::scan(bytes, [&](BoxCodec::Frame &&f) {
        if (f.deletion)
            values.erase(f.key.toString());
        else
            values[f.key.toString()] = f.value;
    });
    return values;
}

Values valuesOf(const Box &box)
{
    Values values;
    for (const BoxKey &key : box.keys())
        values[key.toString()] = box.get(key);
    return values;
}

bool same(const Values &a, const Values &b)
{
    if (a.size() != b.size())
        return false;
    for (const auto &[key, value] : a) {
        auto it = b.find(key);
        if (it == b.end() || !BoxValue::same(value, it->second))
            return false;
    }
    return true;
}

} // namespace

class TestBoxRepair : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QList<QByteArray> m_frames; // the frames of a box the store itself wrote, in file order
    NoSyncIo m_noSync;

    QString folder() const { return m_dir.path() + QStringLiteral("/Camloom"); }
    QString data() const { return folder() + QStringLiteral("/settings.box"); }

    QByteArray framesExcept(const std::set<int> &lost) const
    {
        QByteArray out;
        for (int i = 0; i < m_frames.size(); ++i) {
            if (!lost.count(i))
                out += m_frames[i];
        }
        return out;
    }

    // Opens the damaged bytes as the settings box: it must hold what the expected frames say, the file
    // must be those frames in their order, and the damaged bytes must be kept beside it, once.
    void expectRepaired(const QByteArray &damaged, const QByteArray &expected, const QByteArray &what)
    {
        QDir(folder()).removeRecursively();
        writeFile(data(), damaged);
        const Box::Opened opened = Box::open(folder(), QStringLiteral("settings"), &m_noSync);
        QVERIFY2(opened.box, qPrintable(what + ": " + opened.result.message));
        QVERIFY2(!opened.report.damage.isEmpty(), what.constData());
        QVERIFY2(same(valuesOf(*opened.box), valuesOf(expected)), what.constData());
        QVERIFY(opened.box->close().result().ok());
        QVERIFY2(readFile(data()) == expected, what.constData());
        const QStringList copies = DamagedCopies::list(data());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(opened.report.damagedCopy, copies.first());
        QVERIFY2(readFile(copies.first()) == damaged, what.constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Real frames, written by the store: replaced and deleted keys, a null, a long text, an integer key.
        const QString source = m_dir.path() + QStringLiteral("/source");
        {
            const Box::Opened opened = Box::open(source, QStringLiteral("settings"));
            QVERIFY(opened.box);
            Box &box = *opened.box;
            QVERIFY(box.put("pinned", true).result().ok());
            QVERIFY(box.put("opacity", 0.5).result().ok());
            QVERIFY(box.put("themeFamily", QStringLiteral("nord")).result().ok());
            QVERIFY(box.put("pinned", false).result().ok());
            QVERIFY(box.put("gridColumns", BoxValue::null()).result().ok());
            QVERIFY(box.remove("opacity").result().ok());
            QVERIFY(box.put(quint32(7), QVariant::fromValue(qint64(-3))).result().ok());
            QVERIFY(box.put("shareToken", QString(40, QLatin1Char('t'))).result().ok());
            QVERIFY(box.put("autoUpdate", false).result().ok());
            QVERIFY(box.close().result().ok());
        }
        const QByteArray bytes = readFile(source + QStringLiteral("/settings.box"));
        BoxCodec::scan(bytes, [&](BoxCodec::Frame &&f) { m_frames.append(bytes.mid(f.offset, f.length)); });
        QCOMPARE(m_frames.size(), 9);
        QCOMPARE(m_frames.join(), bytes);
    }

    void everyBitFlipCostsOnlyItsFrame_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < m_frames.size(); ++i)
            QTest::addRow("frame %d", i) << i;
    }

    // CRC-32 catches every single-bit error, and the frames around the flipped one are found again
    // whether the flip hit the length, the key, the value or the checksum.
    void everyBitFlipCostsOnlyItsFrame()
    {
        QFETCH(int, index);
        const qsizetype start = framesExcept({}).indexOf(m_frames[index]);
        const QByteArray expected = framesExcept({index});
        for (qsizetype byte = 0; byte < m_frames[index].size(); ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = framesExcept({});
                damaged[start + byte] = char(damaged[start + byte] ^ (1 << bit));
                expectRepaired(damaged, expected,
                               QStringLiteral("byte %1 bit %2").arg(byte).arg(bit).toUtf8());
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    void hostileLengths_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QList<int>>("lost");

        auto withLength = [this](int index, quint32 length) {
            QList<QByteArray> frames = m_frames;
            frames[index].replace(0, 4, u32(length));
            return frames.join();
        };
        auto inserted = [this](int before, const QByteArray &bytes) {
            QList<QByteArray> frames = m_frames;
            frames.insert(before, bytes);
            return frames.join();
        };
        const qint64 size = framesExcept({}).size();
        const int last = int(m_frames.size()) - 1;

        QTest::newRow("first length 0xFFFFFFFF") << withLength(0, 0xFFFFFFFF) << QList<int>{0};
        QTest::newRow("0xFFFFFFFF between frames") << inserted(2, u32(0xFFFFFFFF)) << QList<int>{};
        QTest::newRow("length 0") << withLength(3, 0) << QList<int>{3};
        QTest::newRow("length 7") << withLength(3, 7) << QList<int>{3};
        QTest::newRow("length 8") << withLength(3, 8) << QList<int>{3};
        QTest::newRow("length past the end of the file") << withLength(1, quint32(size + 1)) << QList<int>{1};
        QTest::newRow("length reaching exactly the end")
            << withLength(1, quint32(size - m_frames[0].size())) << QList<int>{1};
        QTest::newRow("length covering the next frame")
            << withLength(4, quint32(m_frames[4].size() + m_frames[5].size())) << QList<int>{4};
        QTest::newRow("last length one too long")
            << withLength(last, quint32(m_frames[last].size() + 1)) << QList<int>{last};
        QTest::newRow("torn last frame") << framesExcept({}).chopped(3) << QList<int>{last};
        QTest::newRow("garbage between frames") << inserted(5, QByteArray(100, '\x5a')) << QList<int>{};
        QTest::newRow("zeros between frames") << inserted(5, QByteArray(64, '\0')) << QList<int>{};
        QTest::newRow("two damaged frames")
            << withLength(1, 0xFFFFFFFF).replace(m_frames[6], QByteArray(m_frames[6]).replace(5, 1, "X"))
            << QList<int>{1, 6};
    }

    void hostileLengths()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(QList<int>, lost);
        expectRepaired(damaged, framesExcept(std::set<int>(lost.begin(), lost.end())),
                       QTest::currentDataTag());

        // The repaired file opens clean: no second copy, nothing changes.
        const QByteArray repaired = readFile(data());
        const Box::Opened again = Box::open(folder(), QStringLiteral("settings"));
        QVERIFY(again.box);
        QVERIFY(again.report.isClean());
        QVERIFY(again.box->close().result().ok());
        QCOMPARE(readFile(data()), repaired);
        QCOMPARE(DamagedCopies::list(data()).size(), 1);
    }

    // Only the newest three copies of one box stay, also when they fall in the same second.
    void damagedCopiesAreCappedAtThree()
    {
        QDir(folder()).removeRecursively();
        QList<QByteArray> damaged;
        for (int round = 0; round < 5; ++round) {
            damaged.append(framesExcept({}) + QByteArray(round + 1, '\x01'));
            writeFile(data(), damaged.last());
            const Box::Opened opened = Box::open(folder(), QStringLiteral("settings"), &m_noSync);
            QVERIFY(opened.box);
            QVERIFY(opened.box->close().result().ok());
        }
        // Another box's copies are its own.
        writeFile(folder() + QStringLiteral("/themes.box"), QByteArray("x"));
        QVERIFY(Box::open(folder(), QStringLiteral("themes"), &m_noSync).box->close().result().ok());

        const QStringList copies = DamagedCopies::list(data());
        QCOMPARE(copies.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readFile(copies[i]), damaged[4 - i]);
        QCOMPARE(DamagedCopies::list(folder() + QStringLiteral("/themes.box")).size(), 1);
        const QStringList all = QDir(folder()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        QCOMPARE(all.size(), 4);
    }

    // Without a copy nothing is repaired: the open fails, naming the copy it could not make, and the
    // file stays as it was for a later try.
    void noCopyMeansNoRepair()
    {
        QDir(folder()).removeRecursively();
        const QByteArray damaged = u32(0xFFFFFFFF) + framesExcept({});
        writeFile(data(), damaged);
        NoRoomForCopiesIo full;
        const Box::Opened refused = Box::open(folder(), QStringLiteral("settings"), &full);
        QVERIFY(!refused.box);
        QVERIFY2(refused.result.message.contains(".damaged-"), qPrintable(refused.result.message));
        QCOMPARE(readFile(data()), damaged);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"settings.box"});

        const Box::Opened opened = Box::open(folder(), QStringLiteral("settings"));
        QVERIFY(opened.box);
        QVERIFY(same(valuesOf(*opened.box), valuesOf(framesExcept({}))));
    }

    // A frame whose checksum holds but whose value has a type byte nobody knows: passed over, the other
    // entries (before and after it) open, the key keeps its earlier value, and the file is not changed
    // until a compaction would drop the frame, which first keeps a copy.
    void unreadableFrameIsSkipped()
    {
        QDir(folder()).removeRecursively();
        const QByteArray unknown = rawFrame(QByteArray::fromHex("0106") + "pinned" + QByteArray(1, char(99)));
        const QByteArray bytes = frameOf("pinned", true) + frameOf("opacity", 0.4) + unknown +
                                 frameOf("opacity", 0.5) + frameOf("autoUpdate", false);
        writeFile(data(), bytes);

        {
            const Box::Opened opened = Box::open(folder(), QStringLiteral("settings"));
            QVERIFY2(opened.box, qPrintable(opened.result.message));
            QCOMPARE(opened.report.unreadable.size(), 1);
            const qint64 offset = (frameOf("pinned", true) + frameOf("opacity", 0.4)).size();
            QCOMPARE(opened.report.unreadable[0].offset, offset);
            const QString line = opened.report.lines().value(0);
            QVERIFY2(line.contains(data()) && line.contains(QStringLiteral("offset %1").arg(offset)) &&
                         line.contains("unknown typeId: 99"),
                     qPrintable(line));
            QCOMPARE(opened.box->get("pinned"), QVariant(true));
            QCOMPARE(opened.box->get("opacity"), QVariant(0.5));
            QCOMPARE(opened.box->get("autoUpdate"), QVariant(false));
            QVERIFY(opened.box->close().result().ok());
        }
        QCOMPARE(readFile(data()), bytes);
        QVERIFY(DamagedCopies::list(data()).isEmpty());

        const Box::Opened opened = Box::open(folder(), QStringLiteral("settings"));
        QVERIFY(opened.box->compact().result().ok());
        QCOMPARE(readFile(data()),
                 frameOf("pinned", true) + frameOf("opacity", 0.5) + frameOf("autoUpdate", false));
        const QStringList copies = DamagedCopies::list(data());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(copies.first()), bytes);
    }
};

QTEST_GUILESS_MAIN(TestBoxRepair)
#include "tst_boxrepair.moc"
