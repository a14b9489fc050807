// Network cameras that misbehave on purpose, against the real app without a window: floods that would
// fill the memory, cameras that keep their connection alive without ever sending a picture, and a probe
// that a dripping server holds up while the app goes away. A test-pattern camera shared beside the
// hostile one must keep its pace throughout, and the app must end when asked.
#include "hostilecamera.h"
#include "shareclient.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

QProcessEnvironment homeAt(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    environment.insert(QStringLiteral("CAMLOOM_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    environment.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
    return environment;
}

// The app's ffmpeg children (and theirs) whose command line holds `text`.
QList<qint64> ffmpegsOf(qint64 app, const QByteArray &text)
{
    QList<qint64> found;
    QList<qint64> pending{app};
    while (!pending.isEmpty()) {
        for (const qint64 child : childProcesses(pending.takeLast())) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(child));
            if (command.open(QIODevice::ReadOnly)) {
                const QByteArray line = command.readAll();
                if (line.contains("ffmpeg") && line.contains(text))
                    found.append(child);
            }
            pending.append(child);
        }
    }
    return found;
}

// A private Camloom that knows one network camera, the hostile one.
class Home
{
public:
    explicit Home(const QString &address)
    {
        const HostRun added =
            runHost({QStringLiteral("--add-camera"), QStringLiteral("Hostile"), address}, homeAt(path()));
        cameraId = added.out.trimmed();
    }
    QString path() const { return m_dir.path(); }
    QString cameraId;

private:
    QTemporaryDir m_dir;
};

// `camloom --headless --share` of the first test pattern and the hostile camera.
class SharingApp
{
public:
    SharingApp(const Home &home, const QStringList &cameras)
    {
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--share"),
                              QStringLiteral("--capture-backend"), QStringLiteral("testpattern")};
        for (const QString &camera : cameras)
            arguments << QStringLiteral("--camera") << camera;
        process.setProcessEnvironment(homeAt(home.path()));
        process.start(TestEnv::hostBinary(), arguments);
    }
    ~SharingApp()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // The stream address of the first camera, once the share runs.
    QString waitForStream()
    {
        waitUntil(
            [&] {
                out += QString::fromUtf8(process.readAllStandardOutput());
                return out.contains(QLatin1String("Press Ctrl+C")) || process.state() == QProcess::NotRunning;
            },
            30000);
        const QStringList lines = out.split(QLatin1Char('\n'));
        if (lines.size() < 2)
            return {};
        QUrl url(lines[1]);
        return QStringLiteral("/stream?") + url.query();
    }
    int port() const
    {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(":(\\d+)/")).match(out);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    qint64 pid() const { return process.processId(); }
    QString err() { return QString::fromUtf8(process.readAllStandardError()); }

    QProcess process;
    QString out;
};

// Pictures of a share stream in the bytes read so far.
qsizetype picturesIn(const std::string &data)
{
    qsizetype count = 0;
    for (size_t at = data.find("--frame\r\n"); at != std::string::npos; at = data.find("--frame\r\n", at + 1))
        ++count;
    return count;
}

} // namespace

class TestNetcamHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void floodsLeaveTheAppSmallAndLive_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("a boundary line that never ends") << "boundary-no-eol";
        QTest::newRow("part headers that never end") << "headers-no-end";
        QTest::newRow("parts just under the size cap, as fast as possible") << "near-cap-parts";
        QTest::newRow("a part of 1 GiB") << "gigabyte-part";
        QTest::newRow("a picture that never ends") << "part-no-end";
    }

    void floodsLeaveTheAppSmallAndLive()
    {
        QFETCH(QString, mode);
        TestEnv env;
        HostileCamera camera;
        // The flood begins two seconds after the request, once the app's start-up memory is measured.
        QVERIFY(camera.start(mode, {QStringLiteral("--delay"), QStringLiteral("2")}));
        Home home(camera.url());
        QVERIFY(home.cameraId.startsWith(QLatin1String("ffmpeg_net_")));
        SharingApp app(home, {QStringLiteral("ffmpeg_0"), home.cameraId});
        const QString stream = app.waitForStream();
        QVERIFY2(!stream.isEmpty(), qPrintable(app.out + app.err()));
        QVERIFY(waitUntil([&] { return camera.connections() >= 1; }, 20000));
        QTest::qWait(1000);
        const qint64 start = residentKb(app.pid());
        QVERIFY(start > 0);

        ShareClient client;
        QVERIFY(client.request(app.port(), stream.toStdString()));
        QVERIFY(client.readHead(5s));
        // The first second is left out: the client joins mid-stream.
        client.readUntil([](const std::string &) { return false; }, 1000ms);
        client.takeData();
        qint64 peak = start;
        QElapsedTimer clock;
        clock.start();
        std::string data;
        while (clock.elapsed() < 8000) {
            client.readUntil([](const std::string &) { return false; }, 100ms);
            data += client.takeData();
            peak = std::max(peak, residentKb(app.pid()));
        }
        const double fps = double(picturesIn(data)) * 1000.0 / double(clock.elapsed());
        qInfo("%s: %.1f fps beside it, %lld kB at the start, peak %lld kB", qPrintable(mode), fps,
              qlonglong(start), qlonglong(peak));
        QVERIFY2(peak - start <= 100 * 1024,
                 qPrintable(QStringLiteral("grew from %1 to %2 kB").arg(start).arg(peak)));
        QVERIFY2(fps >= 25, qPrintable(QStringLiteral("%1 fps").arg(fps)));

        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(app.pid()), SIGTERM);
        QVERIFY2(app.process.waitForFinished(3000),
                 qPrintable(QStringLiteral("still running %1 ms after SIGTERM").arg(ending.elapsed())));
    }

    // Bytes, but never a picture: the capture fails with the reason in the tile and tries again.
    void stallsAreNoticed_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("watchdogSeconds");
        QTest::newRow("HTTP, one byte every 4 s, no first picture") << "drip"
                                                                    << "http" << 20;
        QTest::newRow("RTSP, 2 s of pictures, then a tiny packet every 2 s") << "rtsp-trickle"
                                                                             << "rtsp" << 10;
    }

    void stallsAreNoticed()
    {
        QFETCH(QString, mode);
        QFETCH(QString, scheme);
        QFETCH(int, watchdogSeconds);
        TestEnv env;
        QTemporaryDir work;
        QStringList extra;
        if (mode == QLatin1String("rtsp-trickle")) {
            const QString clip = work.filePath(QStringLiteral("clip.h264"));
            QProcess encode;
            encode.start(QStringLiteral("ffmpeg"),
                         {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3",
                          "-c:v", "libx264", "-g", "25", "-bf", "0", "-f", "h264", "-y", clip});
            QVERIFY(encode.waitForFinished(60000) && encode.exitCode() == 0);
            extra << QStringLiteral("--file") << clip;
        }
        HostileCamera camera;
        QVERIFY(camera.start(mode, extra));
        Home home(camera.url(scheme));
        QVERIFY(home.cameraId.startsWith(QLatin1String("ffmpeg_net_")));
        SharingApp app(home, {home.cameraId});
        QVERIFY2(!app.waitForStream().isEmpty(), qPrintable(app.out + app.err()));
        // The capture's own connection: RTSP is probed on a connection of its own first.
        QElapsedTimer sinceCapture;
        QVERIFY(waitUntil(
            [&] {
                const int now = camera.connections();
                if (now > 0 && !sinceCapture.isValid() && (mode == QLatin1String("drip") || now >= 2))
                    sinceCapture.start();
                return sinceCapture.isValid();
            },
            30000));
        const int captures = camera.connections();
        QString said;
        const QString reason = QStringLiteral("No picture from the camera for %1 s").arg(watchdogSeconds);
        // The trickle sends two seconds of pictures first: the watch counts from the last one.
        const int allowed = (watchdogSeconds + (mode == QLatin1String("drip") ? 0 : 2) + 2) * 1000;
        QVERIFY2(waitUntil(
                     [&] {
                         said += app.err();
                         return said.contains(reason);
                     },
                     allowed + 5000),
                 qPrintable(said));
        const qint64 stalledAt = sinceCapture.elapsed();
        QVERIFY2(stalledAt <= allowed, qPrintable(QStringLiteral("%1 ms").arg(stalledAt)));
        // The tile says why, and a reconnect follows with the first wait (1 s).
        QVERIFY(waitUntil([&] { return camera.connections() > captures; }, 2000 + 1000));
        qInfo("stall reported %lld ms after the capture connected", qlonglong(stalledAt));
        ::kill(pid_t(app.pid()), SIGTERM);
        QVERIFY(app.process.waitForFinished(5000));
    }

    // A probe of a camera that answers one byte a second can take its full time: whatever ends the app
    // ends the probe with it.
    void probesEndWithTheApp_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: --snapshot gives up by itself
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("--snapshot gives up") << 0;
    }

    void probesEndWithTheApp()
    {
        QFETCH(int, signalNumber);
        TestEnv env;
        HostileCamera camera;
        QVERIFY(camera.start(QStringLiteral("rtsp-drip")));
        Home home(camera.url(QStringLiteral("rtsp"), QStringLiteral("/slow")));
        QVERIFY(home.cameraId.startsWith(QLatin1String("ffmpeg_net_")));
        QProcess app;
        app.setProcessEnvironment(homeAt(home.path()));
        app.start(TestEnv::hostBinary(),
                  {QStringLiteral("--snapshot"), home.cameraId, QStringLiteral("--capture-backend"),
                   QStringLiteral("testpattern")});
        QVERIFY(app.waitForStarted());
        QList<qint64> probes;
        QVERIFY(waitUntil(
            [&] {
                probes = ffmpegsOf(app.processId(), "pipe:0");
                return !probes.isEmpty();
            },
            20000));
        QVERIFY(waitUntil([&] { return camera.connections() >= 1; }, 10000));
        if (signalNumber != 0)
            ::kill(pid_t(app.processId()), signalNumber);
        QVERIFY(app.waitForFinished(signalNumber == 0 ? 40000 : 10000));
        QElapsedTimer since;
        since.start();
        QVERIFY2(waitUntil(
                     [&] {
                         return std::none_of(probes.cbegin(), probes.cend(),
                                             [](qint64 pid) { return processRuns(pid); });
                     },
                     5000),
                 "a probe outlived the app by 5 s");
        qInfo("the probe ended %lld ms after the app", qlonglong(since.elapsed()));
    }
};

QTEST_GUILESS_MAIN(TestNetcamHostile)
#include "tst_netcam_hostile.moc"
