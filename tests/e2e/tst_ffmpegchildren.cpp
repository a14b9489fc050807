// The real app without a window and its ffmpeg children when they misbehave: a child that ignores SIGTERM
// must not outlive an app killed outright, and a child flooding its error output must not make the app
// grow or pass the flood on raw.
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace camloom::test;

namespace {

// The headless share of one camera, in a private home with the given fake ffmpeg scenario.
class Headless
{
public:
    Headless(TestEnv &env, const QString &scenarioHeader)
    {
        env.useFakeFFmpeg(
            env.writeScenario(QStringLiteral("scenario.txt"), scenarioHeader,
                              QStringLiteral("AVFoundation video devices:\n[0] Desk Camera\n")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
        process.setProcessEnvironment(environment);
        process.start(TestEnv::hostBinary(),
                      {QStringLiteral("--headless"), QStringLiteral("--share"),
                       QStringLiteral("--capture-backend"), QStringLiteral("avfoundation"),
                       QStringLiteral("--camera"), QStringLiteral("ffmpeg_0")});
    }
    ~Headless()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // The first child of the app whose command line starts with program, once there is one: the listing
    // and probe processes come and go before the capture.
    qint64 waitForChild(const QByteArray &program)
    {
        qint64 found = 0;
        waitUntil(
            [&] {
                for (qint64 child : childProcesses(process.processId())) {
                    QFile command(QStringLiteral("/proc/%1/cmdline").arg(child));
                    if (command.open(QIODevice::ReadOnly) && command.readAll().contains(program)) {
                        found = child;
                        return true;
                    }
                }
                return false;
            },
            20000);
        return found;
    }

    QProcess process;
};

} // namespace

class TestFFmpegChildren : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledAppTakesAStubbornChildAlong()
    {
        TestEnv env;
        Headless app(env, QStringLiteral("ignore-term: yes"));
        QVERIFY(app.process.waitForStarted());
        // Killed once the stand-in has begun to ignore SIGTERM; before, the guard's SIGTERM alone would do.
        const qint64 child = app.waitForChild("sleep");
        QVERIFY(child != 0);
        // Until then the guard beside it waits without waking: it starts nothing (a guard that looked
        // every second started a sleep process each time, half a percent of a core per child).
        qint64 guard = 0;
        const auto findGuard = [&] {
            for (qint64 pid : childProcesses(child)) {
                QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (command.open(QIODevice::ReadOnly) && command.readAll().contains("camloom-guard"))
                    guard = pid;
            }
            return guard != 0;
        };
        QVERIFY(waitUntil(findGuard, 10000)); // named once it has started its shell
        for (int look = 0; look < 25; ++look) {
            QVERIFY2(childProcesses(guard).isEmpty(), "the guard started a process");
            QTest::qWait(100);
        }
        QElapsedTimer gone;
        gone.start();
        app.process.kill();
        QVERIFY(app.process.waitForFinished());
        // The guard's SIGTERM is ignored; its SIGKILL follows a few seconds later.
        QVERIFY2(waitUntil([&] { return !processRuns(child); }, 30000), "ffmpeg outlived the app");
        qInfo("the stubborn child ended %lld ms after the app", qlonglong(gone.elapsed()));
    }

    // Twenty seconds of about 5 MB/s of error text, control bytes and broken UTF-8 included.
    void anErrorFloodKeepsTheAppSmall()
    {
        TestEnv env;
        // Declared before the app: its last error output arrives while the app is reaped at scope end.
        QByteArray said;
        Headless app(env, QStringLiteral("stderr-flood: yes"));
        QVERIFY(app.process.waitForStarted());
        QObject::connect(&app.process, &QProcess::readyReadStandardError,
                         [&] { said += app.process.readAllStandardError(); });
        QVERIFY(app.waitForChild("mjpeg") != 0);
        // Measured once the share runs and the flood has begun.
        QVERIFY(waitUntil([&] { return said.contains("more line(s) of error output not logged"); }, 30000));
        const qint64 pid = app.process.processId();
        const qint64 start = residentKb(pid);
        QVERIFY(start > 0);
        qint64 peak = start;
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < 20000) {
            QTest::qWait(500);
            peak = qMax(peak, residentKb(pid));
        }
        QVERIFY2(peak - start <= 20 * 1024,
                 qPrintable(QStringLiteral("grew from %1 to %2 kB").arg(start).arg(peak)));
        // What reached the app's own error output is text: no escape, bell or stray control byte.
        for (const char c : std::as_const(said))
            QVERIFY2(uchar(c) >= 0x20 || c == '\n' || c == '\t', qPrintable(QString::number(uchar(c))));
    }
};

QTEST_GUILESS_MAIN(TestFFmpegChildren)
#include "tst_ffmpegchildren.moc"
