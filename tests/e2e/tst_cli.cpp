// The host binary as a user runs it from a shell.
#include "settings/storageservice.h"
#include "testenv.h"

#include <QProcess>
#include <QTest>

using camloom::test::TestEnv;

using Run = camloom::test::HostRun;
using camloom::test::runHost;

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void version()
    {
        TestEnv env;
        const Run run = runHost({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("camloom " CAMLOOM_VERSION "\n"));
    }

    void listDevicesFromTheFakeFFmpeg()
    {
        TestEnv env;
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        const Run run = runHost({QStringLiteral("--capture-backend"), QStringLiteral("avfoundation"),
                                 QStringLiteral("--list-devices")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("ffmpeg_0\tFaceTime HD Camera\nffmpeg_1\tUSB Camera\n"));
    }

    void listDevicesWithoutFFmpeg()
    {
        TestEnv env;
        env.useNoFFmpeg();
        const Run run = runHost({QStringLiteral("--list-devices")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("placeholder_no_ffmpeg\tFFmpeg required for desktop cameras\n"));
    }

    // A window that runs holds the settings: the listings only read and work beside it; adding or
    // removing a network camera is the window's, and the command says where to do it.
    void commandsBesideARunningWindow()
    {
        TestEnv env;
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        camloom::StorageService window;
        QVERIFY(window.init().ok());

        Run run = runHost({QStringLiteral("--capture-backend"), QStringLiteral("avfoundation"),
                           QStringLiteral("--list-devices")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("ffmpeg_0\tFaceTime HD Camera\nffmpeg_1\tUSB Camera\n"));
        QCOMPARE(run.err, QStringLiteral("camloom: a running Camloom window holds the settings: its network "
                                         "cameras are not listed here\n"));

        run = runHost({QStringLiteral("--list-audio")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("default_input\tDefault Microphone\n")),
                 qPrintable(run.out));

        run = runHost({QStringLiteral("--add-camera"), QStringLiteral("Door"),
                       QStringLiteral("rtsp://192.0.2.7/stream1")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 QStringLiteral("camloom: a running Camloom window holds the settings: add the camera "
                                "there (Settings, Camera tab, \"Add network camera\")\n"));
        QCOMPARE(run.out, QString());
        run = runHost({QStringLiteral("--remove-camera"), QStringLiteral("net_123456")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("camloom: a running Camloom window holds the settings: remove the "
                                         "camera there (Settings, Camera tab)\n"));
    }

    void unknownBackendIsAnError()
    {
        TestEnv env;
        const Run run = runHost({QStringLiteral("--capture-backend"), QStringLiteral("directshow"),
                                 QStringLiteral("--list-devices")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.startsWith(QStringLiteral("camloom: Unknown capture backend: directshow")));
    }

    void noDisplaySaysSoInOneLine()
    {
        TestEnv env;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.remove(QStringLiteral("DISPLAY"));
        pe.remove(QStringLiteral("WAYLAND_DISPLAY"));
        pe.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run run = runHost({}, pe);
        QCOMPARE(run.exitCode, 2); // not a crash or a core dump
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(QStringLiteral("--list-devices")), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
