// The host binary as a user runs it from a shell.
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
