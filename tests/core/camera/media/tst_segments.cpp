// Files of a continuous recording: how ffmpeg is told to cut and fragment them, that a file whose writer
// was killed plays up to its last fragment once mended, and what mending does to every kind of leftover.
#include "camera/media/fragmentedmp4.h"
#include "camera/media/segmentoutput.h"

#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace camloom;
using namespace std::chrono_literals;

namespace {

// The arguments up to the encoder settings, with no output: callers append that themselves. The
// order matters. The first four entries are the two quietening options and -re, so mid(4) gives
// the same input encoded as fast as the machine can.
QStringList encoderInput(int seconds)
{
    // -re: pictures arrive at their own pace, as from a camera.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-re"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=320x240:rate=15:duration=%1").arg(seconds),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p")};
}

// Lists the folder afresh on each call, so it can be polled while ffmpeg is still writing. A
// folder without recordings gives an empty list.
QStringList mp4sIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
}

} // namespace

// initTestCase makes one finished fragmented recording, and the repair rows are prefixes of it,
// cut at box borders or inside boxes. The killed writer and the plain file make their own
// recordings, because they need a real interruption and another layout.
class TestSegments : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests that write files, each under its own name, and deleted with its contents
    // when the test object goes.
    QTemporaryDir m_dir;
    // Filled once in initTestCase, and only read after that.
    QByteArray m_fragmented; // three seconds as a continuous recording writes them, finished

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString folder = m_dir.filePath(QStringLiteral("whole"));
        QVERIFY(QDir().mkpath(folder));
        QProcess ffmpeg;
        // mid(4) takes the banner and log level options away together with -re, which is why they
        // are put back below.
        const QStringList input = encoderInput(3).mid(4); // without -re
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                 QStringLiteral("error")} +
                         input + SegmentOutput::keyFrames() +
                         SegmentOutput::arguments(Segments{folder, QStringLiteral("cam"), 600s}));
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QStringList files = mp4sIn(folder);
        // Three seconds of pictures against a segment length of 600 s: nothing may be split off
        // into a second file.
        QCOMPARE(files.size(), 1);
        QFile file(QDir(folder).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_fragmented = file.readAll();
        // Three seconds in half-second fragments make about six. Asking for four leaves some room,
        // and still gives the repair rows a first, a second and a last fragment to cut at.
        QVERIFY(m_fragmented.count("moof") >= 4); // fragments of half a second
    }

    // The worst case: ffmpeg itself killed, with no chance to write anything more. The file plays up to
    // its last whole fragment once mended, and that is all but the last moments. The folder's name holds
    // what ffmpeg would otherwise read as its own patterns.
    void killedWriterLeavesAPlayableFile()
    {
        const QString folder = m_dir.filePath(QStringLiteral("100% sure %d"));
        QVERIFY(QDir().mkpath(folder));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     encoderInput(60) + SegmentOutput::keyFrames() +
                         SegmentOutput::arguments(Segments{folder, QStringLiteral("Cam_1"), 600s}));
        QVERIFY(ffmpeg.waitForStarted());
        // The file appears when the first picture has been encoded: the capture's start.
        QVERIFY(test::waitUntil([&] { return !mp4sIn(folder).isEmpty(); }, 20000));
        QElapsedTimer captured;
        captured.start();
        QTest::qWait(5200);
        ::kill(pid_t(ffmpeg.processId()), SIGKILL);
        // Read after the kill, so it covers the whole time ffmpeg could write. It is at least
        // about 5200 ms.
        const qint64 capturedMs = captured.elapsed();
        QVERIFY(ffmpeg.waitForFinished(10000));

        const QStringList files = mp4sIn(folder);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().startsWith(QLatin1String("Cam_1_")), qPrintable(files.first()));
        QVERIFY(SegmentOutput::startOf(files.first()).has_value());
        const QString path = QDir(folder).filePath(files.first());
        const FragmentedMp4::Repair done = FragmentedMp4::repair(path);
        // Both results are right: the kill usually lands inside a fragment, but it may fall just
        // between two, and then there is nothing to cut.
        QVERIFY(done == FragmentedMp4::Repair::Cut || done == FragmentedMp4::Repair::Whole);
        // A second repair must find nothing left to do, so mending the same file again does no
        // harm.
        QCOMPARE(FragmentedMp4::repair(path), FragmentedMp4::Repair::Whole);
        QCOMPARE(test::decodeProblems(path), QString());
        const double seconds = test::mp4Duration(path);
        // Up to two seconds may be missing, for the unfinished fragment and pictures still inside
        // the encoder. With 5200 ms captured, the mended file has to play for at least 3.2 s.
        QVERIFY2(seconds * 1000 >= double(capturedMs) - 2000,
                 qPrintable(QStringLiteral("%1 s of %2 ms").arg(seconds).arg(capturedMs)));
    }

    // QTest runs initTestCase before it asks for these rows, so m_fragmented is already filled
    // here.
    void repairKeepsWhatPlays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("plays");
        const QByteArray whole = m_fragmented;
        // An MP4 box starts with a four-byte size followed by its four-letter type. The search
        // finds the type, so the box itself begins four bytes earlier.
        const qsizetype lastMoof = whole.lastIndexOf("moof") - 4;
        const qsizetype lastMdat = whole.lastIndexOf("mdat") - 4;
        const qsizetype firstMoof = whole.indexOf("moof") - 4;
        // The inner search finds the first mdat. The outer one starts just past those four
        // letters, so it finds the next.
        const qsizetype secondMdat = whole.indexOf("mdat", whole.indexOf("mdat") + 4) - 4;
        QTest::newRow("finished") << whole << int(FragmentedMp4::Repair::Whole) << true;
        // The last mdat keeps its 8-byte header and 92 bytes of data, less than the size it
        // declares, so its whole fragment has to go.
        QTest::newRow("cut inside the last fragment's pictures")
            << whole.left(lastMdat + 100) << int(FragmentedMp4::Repair::Cut) << true;
        // The last moof is complete here, but the pictures it describes are missing altogether.
        QTest::newRow("cut after a fragment's header")
            << whole.left(lastMdat) << int(FragmentedMp4::Repair::Cut) << true;
        QTest::newRow("cut inside a fragment's header")
            << whole.left(lastMoof + 20) << int(FragmentedMp4::Repair::Cut) << true;
        // Only the first fragment is whole, the least that can still be played.
        QTest::newRow("cut inside the second fragment")
            << whole.left(secondMdat + 64) << int(FragmentedMp4::Repair::Cut) << true;
        // Everything ahead of the first fragment describes the video but holds no pictures, so the
        // file is removed rather than cut.
        QTest::newRow("header only") << whole.left(firstMoof) << int(FragmentedMp4::Repair::Removed) << false;
        QTest::newRow("file type only") << whole.left(28) << int(FragmentedMp4::Repair::Removed) << false;
        QTest::newRow("empty") << QByteArray() << int(FragmentedMp4::Repair::Removed) << false;
    }

    // Here plays also says whether the file may still exist: a leftover without a whole fragment
    // must be gone from the disk, not left behind empty.
    void repairKeepsWhatPlays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        QFETCH(bool, plays);
        const QString path = m_dir.filePath(QStringLiteral("case.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing writes out what QFile still buffers. The repair opens the file by its path and
        // would otherwise see it too short.
        file.close();
        QCOMPARE(int(FragmentedMp4::repair(path)), expected);
        QCOMPARE(QFile::exists(path), plays);
        if (plays) {
            QCOMPARE(test::decodeProblems(path), QString());
            QVERIFY(test::mp4Duration(path) > 0);
        }
    }

    // A recording made another way (index at the end) is left alone, not taken for a broken one.
    void plainMp4IsLeftAlone()
    {
        const QString path = m_dir.filePath(QStringLiteral("plain.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     encoderInput(1).mid(4) + QStringList{QStringLiteral("-y"), path});
        QVERIFY(ffmpeg.waitForFinished(60000));
        const qint64 size = QFileInfo(path).size();
        QCOMPARE(FragmentedMp4::repair(path), FragmentedMp4::Repair::Whole);
        // Whole must also mean untouched, so the size is compared with the one from before the
        // repair.
        QCOMPARE(QFileInfo(path).size(), size);
        // A file that is not there is a failure, not Removed, which is kept for leftovers the
        // repair deleted itself.
        QCOMPARE(FragmentedMp4::repair(m_dir.filePath(QStringLiteral("missing.mp4"))),
                 FragmentedMp4::Repair::Failed);
    }

    void startFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("start");
        QTest::newRow("segment") << QStringLiteral("Front_door_2025-03-04T09-05-07.mp4")
                                 << QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7));
        // The camera's name ends in a number of its own, which must not be taken for part of the
        // time.
        QTest::newRow("name with digits") << QStringLiteral("Cam_2_2025-12-31T23-59-59.mp4")
                                          << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
        QTest::newRow("no time") << QStringLiteral("holiday.mp4") << QDateTime();
        // The digits have the right shape, but February has no 30th, so the name gives no time.
        QTest::newRow("no such day") << QStringLiteral("Cam_2025-02-30T10-00-00.mp4") << QDateTime();
        QTest::newRow("other extension") << QStringLiteral("Cam_2025-03-04T09-05-07.png") << QDateTime();
    }

    void startFromName()
    {
        QFETCH(QString, name);
        QFETCH(QDateTime, start);
        const std::optional<QDateTime> found = SegmentOutput::startOf(name);
        // An invalid QDateTime in a row stands for "no time expected". The value is compared only
        // when there is one, as an empty optional must not be dereferenced.
        QCOMPARE(found.has_value(), start.isValid());
        if (found)
            QCOMPARE(*found, start);
    }
};

QTEST_GUILESS_MAIN(TestSegments)
#include "tst_segments.moc"
