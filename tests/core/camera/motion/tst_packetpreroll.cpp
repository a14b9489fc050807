// The pre-roll of a camera's own packets: long enough to start a file on the key frame at or before any
// moment of its span, never more than its bytes, and only whole groups from a key frame on.
#include "camera/motion/packetpreroll.h"

#include <QTest>

using namespace camloom;

namespace {

// "ms[k]:bytes" for each run, k for a key frame: "0k:10 250:10 1000k:10".
void feed(PacketPreRoll &preRoll, const QString &script)
{
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char(':'));
        QString time = parts.at(0);
        const bool key = time.endsWith(QLatin1Char('k'));
        if (key)
            time.chop(1);
        preRoll.add(QByteArray(parts.at(1).toInt(), 'x'), key, time.toLongLong());
    }
}

// A group every second, a run every quarter of a second, each of 10 bytes, up to lastMs.
QString everyQuarter(int lastMs)
{
    QStringList runs;
    for (int ms = 0; ms <= lastMs; ms += 250)
        runs << QStringLiteral("%1%2:10").arg(ms).arg(ms % 1000 == 0 ? QStringLiteral("k") : QString());
    return runs.join(QLatin1Char(' '));
}

} // namespace

class TestPacketPreRoll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsWholeGroupsWithinTimeAndBytes_data()
    {
        QTest::addColumn<qint64>("spanMs");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<qint64>("firstKeptMs");
        QTest::addColumn<int>("keptRuns");
        QTest::addColumn<qint64>("fromMs");
        QTest::addColumn<qint64>("startsAtMs");

        const qsizetype plenty = 1 << 20;
        // 5000 - 2000 = 3000 is a key frame: the group before it is no longer needed.
        QTest::newRow("span reaches a key frame exactly")
            << qint64(2000) << plenty << everyQuarter(5000) << qint64(3000) << 9 << qint64(3600)
            << qint64(3000);
        // 4750 - 2000 = 2750: the key frame before it (2000) stays, so a file can start at 2750's group.
        QTest::newRow("span ends inside a group: its key frame stays")
            << qint64(2000) << plenty << everyQuarter(4750) << qint64(2000) << 12 << qint64(2750)
            << qint64(2000);
        QTest::newRow("a moment before the oldest starts at the oldest")
            << qint64(2000) << plenty << everyQuarter(4750) << qint64(2000) << 12 << qint64(100)
            << qint64(2000);
        QTest::newRow("runs before the first key frame are no use")
            << qint64(5000) << plenty << QStringLiteral("0:10 100:10 200k:10 300:10") << qint64(200) << 2
            << qint64(250) << qint64(200);
        // Three groups of 40 bytes against 100: the oldest goes whole, not run by run.
        QTest::newRow("bytes: the oldest group goes whole")
            << qint64(60000) << qsizetype(100) << everyQuarter(2750) << qint64(1000) << 8 << qint64(1500)
            << qint64(1000);
        QTest::newRow("a group larger than the bytes keeps nothing until the next key frame")
            << qint64(60000) << qsizetype(25) << QStringLiteral("0k:10 100:10 200:10 300:10 1000k:10 1100:10")
            << qint64(1000) << 2 << qint64(1100) << qint64(1000);
        QTest::newRow("a clock that goes back starts over at a key frame")
            << qint64(60000) << plenty << QStringLiteral("0k:10 1000k:10 500:10 600k:10 700:10")
            << qint64(600) << 2 << qint64(700) << qint64(600);
    }

    void keepsWholeGroupsWithinTimeAndBytes()
    {
        QFETCH(qint64, spanMs);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QString, runs);
        QFETCH(qint64, firstKeptMs);
        QFETCH(int, keptRuns);
        QFETCH(qint64, fromMs);
        QFETCH(qint64, startsAtMs);

        PacketPreRoll preRoll(spanMs, maxBytes);
        feed(preRoll, runs);
        QCOMPARE(int(preRoll.runs().size()), keptRuns);
        QCOMPARE(preRoll.runs().front().ms, firstKeptMs);
        QVERIFY(preRoll.runs().front().keyFrame);
        qsizetype bytes = 0;
        for (const PacketPreRoll::Run &run : preRoll.runs())
            bytes += run.packets.size();
        QCOMPARE(preRoll.bytes(), bytes);
        QVERIFY(preRoll.bytes() <= maxBytes);

        const QList<PacketPreRoll::Run> from = preRoll.runsFrom(fromMs);
        QVERIFY(!from.isEmpty());
        QCOMPARE(from.first().ms, startsAtMs);
        QVERIFY(from.first().keyFrame);
        QCOMPARE(from.last().ms, preRoll.runs().back().ms);
    }
};

QTEST_GUILESS_MAIN(TestPacketPreRoll)
#include "tst_packetpreroll.moc"
