// What the recordings folder keeps: which files the rules let go and in what order, that the keeper
// deletes only inside its folder, and when recording must pause for a nearly full disk and may go on.
#include "camera/archive/recordedfile.h"
#include "camera/archive/recordingkeeper.h"
#include "camera/archive/retentionplan.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;

namespace {

constexpr qint64 MB = 1024 * 1024;

class FakeSpace : public FreeSpaceSource
{
public:
    DiskSpace disk;
    DiskSpace space(const QString &) const override { return disk; }
};

const QDateTime Now(QDate(2025, 6, 10), QTime(12, 0));

// A file by a short code: its kind and age in hours. "c3" is a continuous file 3 hours old, "m30" a
// manual one 30 hours old, "o200" a motion one.
RecordedFile fileOf(const QString &code)
{
    RecordedFile file;
    const QChar kind = code.at(0);
    file.kind = kind == QLatin1Char('c')   ? RecordedFile::Kind::Continuous
                : kind == QLatin1Char('o') ? RecordedFile::Kind::Motion
                                           : RecordedFile::Kind::Manual;
    file.start = Now.addSecs(-3600 * code.mid(1).toLongLong());
    file.modified = file.start.addSecs(600);
    file.path = QStringLiteral("/r/") + code + QStringLiteral(".mp4");
    file.size = 100 * MB;
    return file;
}

void writeFile(const QString &path, qint64 size, const QDateTime &start)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.resize(size);
    file.close();
    // Old enough not to count as being written.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(start.addSecs(600), QFileDevice::FileModificationTime));
}

} // namespace

class TestRetention : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plan_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<qint64>("capMb");
        QTest::addColumn<bool>("alsoOthers");
        QTest::addColumn<qint64>("freeMb");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<bool>("belowFloor");
        // A 100 GB disk: the floor is 5 GB, 5.5 GB free lets recording go on.
        const qint64 plenty = 50 * 1024;
        const QStringList mixed{QStringLiteral("c200"), QStringLiteral("m300"), QStringLiteral("c100"),
                                QStringLiteral("o250"), QStringLiteral("c2")};
        QTest::newRow("nothing to do")
            << mixed << 30 << qint64(0) << false << plenty << QStringList() << false;
        QTest::newRow("old continuous files go, manual and motion stay")
            << mixed << 7 << qint64(0) << false << plenty << QStringList{QStringLiteral("/r/c200.mp4")}
            << false;
        QTest::newRow("old ones of every kind, when asked")
            << mixed << 7 << qint64(0) << true << plenty
            << QStringList{QStringLiteral("/r/c200.mp4"), QStringLiteral("/r/m300.mp4"),
                           QStringLiteral("/r/o250.mp4")}
            << false;
        QTest::newRow("over the cap: oldest continuous first")
            << mixed << 30 << 150 * MB / MB << false << plenty
            << QStringList{QStringLiteral("/r/c200.mp4"), QStringLiteral("/r/c100.mp4")} << false;
        QTest::newRow("cap counts the others only when they may go")
            << mixed << 30 << qint64(350) << true << plenty
            << QStringList{QStringLiteral("/r/c200.mp4"), QStringLiteral("/r/c100.mp4")} << false;
        QTest::newRow("short of room: continuous files until there is")
            << mixed << 30 << qint64(0) << false << qint64(5 * 1024 + 400)
            << QStringList{QStringLiteral("/r/c200.mp4"), QStringLiteral("/r/c100.mp4")} << false;
        QTest::newRow("short of room with nothing left to delete: below the floor")
            << mixed << 30 << qint64(0) << false << qint64(4 * 1024)
            << QStringList{QStringLiteral("/r/c200.mp4"), QStringLiteral("/r/c100.mp4"),
                           QStringLiteral("/r/c2.mp4")}
            << true;
    }

    void plan()
    {
        QFETCH(QStringList, files);
        QFETCH(int, keepDays);
        QFETCH(qint64, capMb);
        QFETCH(bool, alsoOthers);
        QFETCH(qint64, freeMb);
        QFETCH(QStringList, removed);
        QFETCH(bool, belowFloor);
        QList<RecordedFile> recorded;
        for (const QString &code : files)
            recorded.append(fileOf(code));
        RetentionRules rules;
        rules.keepDays = keepDays;
        rules.capBytes = capMb * MB;
        rules.alsoOthers = alsoOthers;
        const DiskSpace disk{100 * RetentionRules::GB, freeMb * MB};
        const RetentionPlan plan = RetentionPlan::make(recorded, {}, disk, rules, Now);
        QCOMPARE(plan.remove, removed);
        QCOMPARE(plan.belowFloor, belowFloor);
        QCOMPARE(plan.floor, 5 * RetentionRules::GB);
    }

    // A file being written is never taken, however old its start or full the disk; the default cap is a
    // fifth of the disk and the floor never less than its least.
    void busyFilesAndDefaults()
    {
        const QList<RecordedFile> files{fileOf(QStringLiteral("c300")), fileOf(QStringLiteral("c1"))};
        RetentionRules rules;
        const DiskSpace small{RetentionRules::GB, 100 * MB};
        QCOMPARE(rules.cap(small), RetentionRules::GB / 5);
        QCOMPARE(rules.floor(small), RetentionRules::GB);
        const RetentionPlan plan =
            RetentionPlan::make(files, {QStringLiteral("/r/c300.mp4")}, small, rules, Now);
        QCOMPARE(plan.remove, QStringList{QStringLiteral("/r/c1.mp4")});
        QVERIFY(plan.belowFloor);
        // A disk that could not be asked deletes only by age, and stops nothing.
        const RetentionPlan unknown = RetentionPlan::make(files, {}, DiskSpace{}, rules, Now);
        QCOMPARE(unknown.remove, QStringList{QStringLiteral("/r/c300.mp4")});
        QVERIFY(!unknown.belowFloor);
    }

    // The folder as it is on disk: kinds by where files lie, start by name, and a link that leads out of
    // the folder is neither listed nor followed when deleting.
    void keeperDeletesInsideItsFolderOnly()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString root = dir.path();
        const QDateTime old = QDateTime::currentDateTime().addDays(-10);
        const QDateTime recent = QDateTime::currentDateTime().addSecs(-3600);
        const QString cameraFolder = RecordingLayout::continuousFolder(root, QStringLiteral("ffmpeg_0"));
        const QString oldSegment = cameraFolder + QStringLiteral("/Cam_") +
                                   old.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) +
                                   QStringLiteral(".mp4");
        const QString newSegment = cameraFolder + QStringLiteral("/Cam_") +
                                   recent.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) +
                                   QStringLiteral(".mp4");
        const QString manual = root + QStringLiteral("/Cam_") +
                               old.addSecs(3600).toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) +
                               QStringLiteral(".mp4");
        writeFile(oldSegment, 4 * MB, old);
        writeFile(newSegment, 4 * MB, recent);
        writeFile(manual, MB, old.addSecs(3600));
        const QString precious = outside.filePath(QStringLiteral("Cam_2000-01-01T00-00-00.mp4"));
        writeFile(precious, MB, old.addYears(-20));
        QVERIFY(QFile::link(precious, cameraFolder + QStringLiteral("/Cam_2000-01-01T00-00-00.mp4")));

        const QList<RecordedFile> files = RecordingLayout::scan(root);
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.at(0).kind, RecordedFile::Kind::Continuous);
        QCOMPARE(files.at(0).camera, RecordingLayout::cameraFolderName(QStringLiteral("ffmpeg_0")));
        QCOMPARE(files.at(0).start.toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QCOMPARE(files.at(1).kind, RecordedFile::Kind::Manual);
        QCOMPARE(files.at(1).camera, QStringLiteral("Cam"));

        FakeSpace space;
        space.disk = {100 * RetentionRules::GB, 50 * RetentionRules::GB};
        RecordingKeeper keeper(&space, nullptr);
        keeper.setFolder(root);
        QSignalSpy removed(&keeper, &RecordingKeeper::removed);
        QCOMPARE(keeper.check(), QStringList{QFileInfo(oldSegment).absoluteFilePath()});
        QCOMPARE(removed.size(), 1);
        QVERIFY(QFile::exists(newSegment));
        QVERIFY(QFile::exists(manual));
        QVERIFY(QFile::exists(precious));
    }

    void cameraFoldersNeverLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << QStringLiteral("ffmpeg_0");
        QTest::newRow("path") << QStringLiteral("../../etc");
        QTest::newRow("slashes") << QStringLiteral("/dev/video0");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("Kamera \u00fc");
    }

    void cameraFoldersNeverLeaveTheFolder()
    {
        QFETCH(QString, key);
        const QString name = RecordingLayout::cameraFolderName(key);
        QVERIFY(!name.isEmpty());
        QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('.')));
        QCOMPARE(QFileInfo(RecordingLayout::continuousFolder(QStringLiteral("/r"), key)).absolutePath(),
                 QStringLiteral("/r/continuous"));
        // Keys that differ keep their own folders.
        QVERIFY(RecordingLayout::cameraFolderName(key + QStringLiteral("/")) != name);
    }

    // Below the floor recording pauses with the reason in words; it goes on only once there is a little
    // more than the floor again, so it does not flap at the edge.
    void pauseAndResume()
    {
        QTemporaryDir dir;
        FakeSpace space;
        space.disk = {100 * RetentionRules::GB, 10 * RetentionRules::GB};
        RecordingKeeper keeper(&space, nullptr);
        keeper.setFolder(dir.path());
        QSignalSpy paused(&keeper, &RecordingKeeper::pausedChanged);
        keeper.check();
        QCOMPARE(paused.size(), 0);
        space.disk.free = 4 * RetentionRules::GB;
        keeper.check();
        QCOMPARE(paused.size(), 1);
        QVERIFY(keeper.isPaused());
        QVERIFY2(keeper.pauseReason().contains(QStringLiteral("4.0 GB free")),
                 qPrintable(keeper.pauseReason()));
        QVERIFY(keeper.pauseReason().contains(QDir::toNativeSeparators(dir.path())));
        space.disk.free = 5 * RetentionRules::GB + 100 * MB; // above the floor, below resuming
        keeper.check();
        QVERIFY(keeper.isPaused());
        space.disk.free = 6 * RetentionRules::GB;
        keeper.check();
        QCOMPARE(paused.size(), 2);
        QVERIFY(!keeper.isPaused());
        QCOMPARE(keeper.pauseReason(), QString());
    }
};

QTEST_GUILESS_MAIN(TestRetention)
#include "tst_retention.moc"
