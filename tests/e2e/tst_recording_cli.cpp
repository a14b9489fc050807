// camloom --snapshot / --record as a script runs them: the real host binary, the fake ffmpeg.
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using camloom::test::mp4Duration;
using camloom::test::processRuns;
using camloom::test::TestEnv;

namespace {

using Run = camloom::test::HostRun;

// The AVFoundation command lines, which the fake ffmpeg turns into real captures on any system.
Run runHost(const QStringList &arguments)
{
    return camloom::test::runHost(
        QStringList{QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")} + arguments);
}

} // namespace

class TestRecordingCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapshotPrintsItsPath()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        const Run run = runHost({QStringLiteral("--snapshot"), QStringLiteral("ffmpeg_1")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.endsWith(QLatin1Char('\n')));
        const QString path = run.out.trimmed();
        QCOMPARE(QFileInfo(path).absolutePath(), env.documents() + QStringLiteral("/Camloom/recordings"));
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("USB_Camera_")), qPrintable(path));
        QCOMPARE(QImage(path, "PNG").size(), QSize(1920, 1080));
    }

    void recordPrintsItsPath()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        const Run run = runHost({QStringLiteral("--record"), QStringLiteral("ffmpeg_0"),
                                 QStringLiteral("--duration"), QStringLiteral("2")});
        QCOMPARE(run.exitCode, 0);
        const QString path = run.out.trimmed();
        QVERIFY2(path.endsWith(QStringLiteral(".mp4")), qPrintable(run.out + run.err));
        // ffmpeg opens the camera itself here and a busy machine may start it late: the file holds at most
        // the two seconds asked for (and the time to stop), and clearly more than nothing.
        const double duration = mp4Duration(path);
        QVERIFY2(duration >= 0.5 && duration <= 3.0, qPrintable(QString::number(duration)));
    }

    // On Linux the camera is opened once, by a live capture that the command starts for the snapshot or the
    // recording and stops afterwards; the stand-in refuses any second reader.
    void v4l2CommandsUseOneCapture()
    {
        TestEnv env;
        env.useFakeFFmpeg(env.writeScenario(QStringLiteral("v4l2.txt"),
                                            QStringLiteral("mjpeg-sizes: 1280x720"),
                                            QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                                           "  * /dev/video0 [Desk Camera]\n")));
        const QStringList v4l2{QStringLiteral("--capture-backend"), QStringLiteral("v4l2")};
        const Run snapshot = camloom::test::runHost(v4l2 + QStringList{"--snapshot", "ffmpeg_0"});
        QVERIFY2(snapshot.exitCode == 0, qPrintable(snapshot.err));
        QCOMPARE(QImage(snapshot.out.trimmed(), "PNG").size(), QSize(1280, 720));

        const Run record =
            camloom::test::runHost(v4l2 + QStringList{"--record", "ffmpeg_0", "--duration", "2"});
        QVERIFY2(record.exitCode == 0, qPrintable(record.err));
        // Counted from the camera's first frame, the file holds the two seconds asked for.
        const double duration = mp4Duration(record.out.trimmed());
        QVERIFY2(qAbs(duration - 2.0) <= 0.5, qPrintable(QString::number(duration)));

        QFile calls(env.callsFile());
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QString called = QString::fromUtf8(calls.readAll());
        QVERIFY2(!called.contains(QLatin1String("BUSY")), qPrintable(called));
    }

#ifdef Q_OS_LINUX
    // Killed outright, the app cannot stop its children; ffmpeg's guard notices and sends it one SIGTERM, on
    // which it still finishes the file. No ffmpeg runs on as an orphan.
    void killedAppLeavesNoOrphanRecording()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        QProcess host;
        host.start(TestEnv::hostBinary(),
                   {QStringLiteral("--capture-backend"), QStringLiteral("avfoundation"),
                    QStringLiteral("--record"), QStringLiteral("ffmpeg_0"), QStringLiteral("--duration"),
                    QStringLiteral("60")});
        QVERIFY(host.waitForStarted());
        const QDir folder(env.documents() + QStringLiteral("/Camloom/recordings"));
        QString path;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.mp4")}, QDir::Files);
                if (files.isEmpty() || files.first().size() == 0)
                    return false;
                path = files.first().absoluteFilePath();
                return true;
            },
            20000));
        // Well into writing: a few pictures are in the file.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).size() > 100000; }, 20000));
        const QList<qint64> children = camloom::test::childProcesses(host.processId());
        QCOMPARE(children.size(), 1);

        host.kill();
        QVERIFY(host.waitForFinished());
        QVERIFY(QTest::qWaitFor([&] { return !processRuns(children.first()); }, 10000));
        // Finished, not cut off: ffprobe reads it, and the pictures written before the kill are in it. (How
        // many depends on how fast a busy machine encoded them.)
        const camloom::test::VideoProbe probe = camloom::test::probeVideo(path);
        QVERIFY2(probe.frames > 0 && probe.duration > 0,
                 qPrintable(QStringLiteral("%1 frames, %2 s").arg(probe.frames).arg(probe.duration)));
    }
#endif

    void failuresSayWhyInOneLine_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");

        const QStringList snapshot0{QStringLiteral("--snapshot"), QStringLiteral("ffmpeg_0")};
        const QStringList record0{QStringLiteral("--record"), QStringLiteral("ffmpeg_0"),
                                  QStringLiteral("--duration"), QStringLiteral("3")};
        QTest::newRow("unknown device") << "two-cameras.txt" << QStringList{"--snapshot", "ffmpeg_9"}
                                        << "camloom: Device not found: ffmpeg_9";
        QTest::newRow("no ffmpeg")
            << QString() << record0
            << "camloom: Device not found: ffmpeg_0 (FFmpeg required for desktop cameras)";
        QTest::newRow("snapshot fails")
            << "fail" << snapshot0
            << "camloom: Snapshot failed: [fake] Could not open the camera: Input/output error";
        QTest::newRow("recording fails")
            << "fail" << record0
            << "camloom: Recording stopped after * s (exit 1): [fake] Could not open the camera: "
               "Input/output error";
    }

    void failuresSayWhyInOneLine()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);

        TestEnv env;
        if (scenario.isEmpty()) {
            env.useNoFFmpeg();
        } else if (scenario == QLatin1String("fail")) {
            // Listed as usual; every capture, recording and snapshot fails at once.
            const QString listing = QStringLiteral("[AVFoundation indev @ 0x1] AVFoundation video devices:\n"
                                                   "[AVFoundation indev @ 0x1] [0] FaceTime HD Camera\n");
            env.useFakeFFmpeg(
                env.writeScenario(QStringLiteral("fail.txt"), QStringLiteral("capture: fail"), listing));
        } else {
            env.useFakeFFmpeg(scenario);
        }
        const Run run = runHost(arguments);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        // "*" stands for any text (a time); everything else must match as written.
        QStringList parts = reason.split(QLatin1Char('*'));
        for (QString &part : parts)
            part = QRegularExpression::escape(part);
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))));
        QVERIFY2(pattern.match(run.err.trimmed()).hasMatch(), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestRecordingCli)
#include "tst_recording_cli.moc"
