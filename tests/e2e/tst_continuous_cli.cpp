// `camloom --headless --record-continuously` and `camloom --export` as a user runs them: the app killed
// outright mid-file leaves a file that plays and holds all but the last moments, the next start leaves no
// broken file, and an export prints the path of a file of the asked stretch.
#include "camera/archive/recordedfile.h"
#include "camera/media/fragmentedmp4.h"
#include "camera/media/segmentoutput.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace camloom;
using namespace camloom::test;

namespace {

// The tests find this camera's folder by the key but pass ffmpeg_0 on the command line, so both
// must go on naming the same camera.
const QString CameraKey = QStringLiteral("testpattern:Test Pattern 1");

// A folder that does not exist yet gives an empty list, so callers can poll before the app has
// created it. Sorting by name keeps first() on the earliest recording as long as file names sort
// by their start time.
QStringList filesIn(const QString &folder)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name))
        paths.append(QDir(folder).filePath(name));
    return paths;
}

// Whether any process runs with this text on its command line.
bool processWith(const QByteArray &text)
{
    // Arguments in cmdline are separated by NUL bytes, so the text has to lie within a single
    // argument to match.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // The digit check comes first, so entries such as /proc/self are never opened. A process
        // that ended since the listing fails to open and counts as no match.
        if (pid.front().isDigit() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            return true;
    }
    return false;
}

// Returns without waiting, so callers need waitForStarted() before they use the process id. Both
// runs share these arguments, which makes the second one meet the folder the first left behind.
void startRecording(QProcess &app)
{
    app.start(TestEnv::hostBinary(), {QStringLiteral("--headless"), QStringLiteral("--record-continuously"),
                                      QStringLiteral("--capture-backend"), QStringLiteral("testpattern"),
                                      QStringLiteral("--camera"), QStringLiteral("ffmpeg_0")});
}

} // namespace

class TestContinuousCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One environment serves the whole test: the restart works on the file the kill left behind,
    // and the export reads that same file.
    void killedAppLosesAtMostTheLastMoments()
    {
        TestEnv env;
        const QString root = env.documents() + QStringLiteral("/Camloom/recordings");
        const QString folder = RecordingLayout::continuousFolder(root, CameraKey);
        QProcess app;
        startRecording(app);
        QVERIFY(app.waitForStarted());
        QVERIFY2(waitUntil([&] { return !filesIn(folder).isEmpty(); }, 30000),
                 qPrintable(QString::fromUtf8(app.readAllStandardError())));
        // Started only once a file is seen, so the time the app needs to start up is not counted
        // as recorded.
        QElapsedTimer captured;
        captured.start();
        QVERIFY(app.readAllStandardOutput().contains("Recording ffmpeg_0 continuously"));
        QTest::qWait(5000);
        ::kill(pid_t(app.processId()), SIGKILL);
        const qint64 capturedMs = captured.elapsed();
        // Reaps the killed app, which also frees the same QProcess for the second start.
        QVERIFY(app.waitForFinished(10000));
        // The recording's ffmpeg outlives the app only as long as its guard lets it.
        QVERIFY(waitUntil([&] { return !processWith(folder.toUtf8()); }, 15000));
        // Listed only after no process names the folder any more, so nothing is still writing to
        // the file measured below.
        const QStringList files = filesIn(folder);
        QCOMPARE(files.size(), 1);
        QCOMPARE(decodeProblems(files.first()), QString());
        const double seconds = mp4Duration(files.first());
        // With 5010 ms on the clock the file must play for at least 3.01 s.
        QVERIFY2(seconds * 1000 >= double(capturedMs) - 2000,
                 qPrintable(QStringLiteral("%1 s of %2 ms").arg(seconds).arg(capturedMs)));

        // The next run mends whatever is left and records on into a file of its own; stopped by SIGINT.
        startRecording(app);
        QVERIFY(app.waitForStarted());
        // The first run's file still counts, so a second one shows that the new run is recording.
        QVERIFY(waitUntil([&] { return filesIn(folder).size() >= 2; }, 30000));
        QTest::qWait(3000);
        ::kill(pid_t(app.processId()), SIGINT);
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitCode(), 0);
        for (const QString &path : filesIn(folder)) {
            // Covers both endings, the file of the killed run and the one closed by SIGINT: Whole
            // means the repair found nothing left to do.
            QCOMPARE(FragmentedMp4::repair(path), FragmentedMp4::Repair::Whole);
            QCOMPARE(decodeProblems(path), QString());
        }

        // One stretch of the first file as one file, its path printed.
        const QDateTime start = *SegmentOutput::startOf(QFileInfo(filesIn(folder).first()).fileName());
        // The times are passed in whole seconds: a file begun at 10:00:00 is asked for from
        // 10:00:01 to 10:00:04.
        const QString from = start.addSecs(1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const QString to = start.addSecs(4).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const HostRun exported = runHost({QStringLiteral("--capture-backend"), QStringLiteral("testpattern"),
                                          QStringLiteral("--export"), QStringLiteral("ffmpeg_0"), from, to});
        QCOMPARE(exported.exitCode, 0);
        // Standard output must hold the path and nothing else, since all of it is used as the file
        // name.
        const QString path = exported.out.trimmed();
        QVERIFY2(path.startsWith(root + QStringLiteral("/exports/Test_Pattern_1_")), qPrintable(path));
        const VideoProbe probe = probeVideo(path);
        QCOMPARE(probe.codec, QStringLiteral("h264"));
        // Three seconds are asked for, but the killed file may have lost its last two. At 3.0 s
        // long it has only 2.0 s after the start asked for, hence the lower bound.
        QVERIFY2(probe.duration >= 2.0 && probe.duration <= 4.1, qPrintable(QString::number(probe.duration)));
    }

    void refusesWhatItCannotDo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // Rows without these arguments must be refused for their options alone.
        const QStringList backend{QStringLiteral("--capture-backend"), QStringLiteral("testpattern")};
        QTest::newRow("headless alone")
            << QStringList{QStringLiteral("--headless")} << 2
            << QStringLiteral("--headless needs --share, --watch or --record-continuously");
        QTest::newRow("record continuously while sharing")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("--record-continuously"),
                           QStringLiteral("--share")}
            << 2 << QStringLiteral("--headless --record-continuously runs without --share or --watch");
        QTest::newRow("export without an end")
            << QStringList{QStringLiteral("--export"), QStringLiteral("ffmpeg_0"),
                           QStringLiteral("2025-03-04T09:00:00")}
            << 2 << QStringLiteral("--export needs a camera, a start and an end");
        QTest::newRow("export of an unknown camera")
            << backend + QStringList{QStringLiteral("--export"), QStringLiteral("ffmpeg_9"),
                                     QStringLiteral("2025-03-04T09:00:00"),
                                     QStringLiteral("2025-03-04T09:01:00")}
            << 2 << QStringLiteral("no camera with the id ffmpeg_9");
        QTest::newRow("export of a time it cannot read")
            << backend + QStringList{QStringLiteral("--export"), QStringLiteral("ffmpeg_0"),
                                     QStringLiteral("soon"), QStringLiteral("2025-03-04T09:01:00")}
            << 2 << QStringLiteral("cannot read the time soon");
        // Camera and times are valid here, so the request itself is accepted and the exit code is
        // 1, not the 2 of the refused ones.
        QTest::newRow("export of nothing recorded")
            << backend + QStringList{QStringLiteral("--export"), QStringLiteral("ffmpeg_0"),
                                     QStringLiteral("2025-03-04T09:00:00"),
                                     QStringLiteral("2025-03-04T09:01:00")}
            << 1 << QStringLiteral("nothing was recorded");
        QTest::newRow("recording an unknown camera")
            << backend + QStringList{QStringLiteral("--headless"), QStringLiteral("--record-continuously"),
                                     QStringLiteral("--camera"), QStringLiteral("ffmpeg_9")}
            << 2 << QStringLiteral("no camera with the id ffmpeg_9");
    }

    void refusesWhatItCannotDo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // Not used by name, but it has to be constructed before the app is run.
        TestEnv env;
        const HostRun run = runHost(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        // A refusal goes to standard error only, so a script that reads the export's path gets an
        // empty string.
        QCOMPARE(run.out, QString());
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestContinuousCli)
#include "tst_continuous_cli.moc"
