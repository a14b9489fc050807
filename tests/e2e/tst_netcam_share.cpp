// Another Camloom as a network camera: a second camloom process in headless share mode is read over HTTP
// (Motion-JPEG, multipart) like any MJPEG camera. And network cameras without a window: added, listed,
// snapshotted, recorded and removed from the command line, and relayed by a headless share.
#include "camera/devicelistmodel.h"
#include "camera/networkcameranotifier.h"
#include "netcamharness.h"
#include "rtspserver.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

using namespace camloom;
using namespace camloom::test;

namespace {

// An environment whose home and documents folder are `home`: a Camloom of its own.
QProcessEnvironment homeAt(const QString &home, int sharePort = 0)
{
    // The whole system environment is kept, so the child still finds its programs and libraries;
    // the four inserts replace inherited values, which keeps it out of the developer's own home
    // and documents.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    environment.insert(QStringLiteral("CAMLOOM_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    environment.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QString::number(sharePort));
    return environment;
}

// `camloom --headless --share` in its own home, on a fixed port so that it can come back on it.
class HeadlessShare
{
public:
    HeadlessShare(const QString &home, int port, const QStringList &extra = {}) : m_home(home), m_port(port)
    {
        m_extra = extra;
    }
    ~HeadlessShare() { stop(); }

    // The share link, with 127.0.0.1 for the host it printed; empty when it did not start.
    QString start()
    {
        // Without this, a second start() would find "Press Ctrl+C" in the first run's output and
        // return before the new process is ready.
        m_out.clear();
        m_process.setProcessEnvironment(homeAt(m_home, m_port));
        m_process.start(TestEnv::hostBinary(),
                        QStringList{QStringLiteral("--headless"), QStringLiteral("--share"),
                                    QStringLiteral("--capture-backend"), QStringLiteral("testpattern")} +
                            m_extra);
        // Output can arrive in pieces, so each pass appends to m_out and searches all of it. A
        // process that ends early stops the wait at once instead of using up the 30 seconds.
        waitUntil(
            [&] {
                m_out += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_out.contains(QLatin1String("Press Ctrl+C")) ||
                       m_process.state() == QProcess::NotRunning;
            },
            30000);
        const QStringList lines = m_out.split(QLatin1Char('\n'));
        // The link is expected on the second line of output; fewer lines, or a second line that is
        // something else, count as a failed start.
        if (lines.size() < 2 || !lines[1].startsWith(QLatin1String("http://")))
            return {};
        QUrl url(lines[1]);
        url.setHost(QStringLiteral("127.0.0.1"));
        return url.toString();
    }
    void stop()
    {
        // Lets the destructor follow an explicit stop(). It also guards the kill below:
        // processId() is 0 when nothing runs, and kill(0, ...) would signal the test's own process
        // group.
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // SIGTERM gives the share 15 seconds to quit by itself; only then is it killed. The wait
        // after it collects the killed process before its last error output is read.
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        m_process.waitForFinished();
        m_err += QString::fromUtf8(m_process.readAllStandardError());
    }
    // This is 0 until start() has run and again after stop(), so ask for it while the share is up.
    qint64 pid() const { return m_process.processId(); }
    QString err()
    {
        // Reading empties the process's buffer, so the text is gathered in m_err. It is not
        // cleared by start(), so it covers every run of this object.
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

private:
    QString m_home;
    int m_port;
    QStringList m_extra;
    QProcess m_process;
    QString m_out;
    QString m_err;
};

// Runs one command to its end. Calls that pass the same home share what earlier ones saved there,
// which is how a camera added by one process is found by the next.
HostRun host(const QString &home, const QStringList &arguments, const QByteArray &input = {})
{
    return camloom::test::runHost(arguments, homeAt(home), input);
}

const QString Backend = QStringLiteral("--capture-backend");
const QString Pattern = QStringLiteral("testpattern");

} // namespace

// The two tests read a share from both sides: first the app in this process reads a separate
// Camloom, then single commands set up a camera that a relay process passes on to the app here.
class TestNetcamShare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anotherCamloomsShare()
    {
        TestEnv env;
        QTemporaryDir other;
        // The port is picked once and kept by the object, so the link from the first start() is
        // still right after the restart further down.
        HeadlessShare share(other.path(), freePort());
        const QString link = share.start();
        QVERIFY2(!link.isEmpty(), qPrintable(share.err()));
        const QString token = QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("token"));
        NetcamApp app;
        // The share is a child of this process as well; it is left out because the check is about
        // what the app itself starts.
        CommandLineWatch watch({QCoreApplication::applicationPid()});
        watch.ignore(share.pid());

        // The spy has to exist before test() is called, or an early answer would be missed.
        QSignalSpy tested(app.app.networkCameraNotifier(), &NetworkCameraNotifier::testFinished);
        app.app.networkCameraNotifier()->test(link);
        QVERIFY(tested.wait(30000));
        QCOMPARE(tested.first().at(2).toString(), QStringLiteral("Connected: 1280x720, MJPEG"));

        const QString id = app.show(QStringLiteral("Upstairs"), link);
        QVERIFY(!id.isEmpty());
        NetcamTile tile(app.cameras()->streamFor(id));
        QVERIFY(tile.waitForFrames(10));
        QCOMPARE(tile.lastSize(), QSize(1280, 720));

        // Motion-JPEG is encoded for the file, as for a local camera.
        QSignalSpy started(app.cameras(), &CameraNotifier::recordingStarted);
        // Connected before the recording starts; the fifth argument of this signal is read below
        // as the number of dropped frames.
        QSignalSpy saved(app.cameras(), &CameraNotifier::recordingSaved);
        QCoro::waitFor(app.cameras()->startRecording(id));
        QCOMPARE(started.size(), 1);
        QVERIFY(tile.waitForFrames(tile.frames.size() + 60));
        QCoro::waitFor(app.cameras()->stopRecording(id));
        const RecordingProbe recording = RecordingProbe::of(started.first().at(1).toString());
        QCOMPARE(recording.codec, QStringLiteral("h264"));
        QCOMPARE(recording.size, QSize(1280, 720));
        // An encoder that falls behind on a busy machine drops frames, and says how many.
        QCOMPARE(saved.size(), 1);
        // Half of the 60 pictures waited for is enough, written or dropped: 22 packets and 8
        // dropped pass, 22 and 7 do not.
        QVERIFY2(recording.packets + saved.first().at(4).toLongLong() >= 30,
                 qPrintable(QStringLiteral("%1 packets, %2 dropped")
                                .arg(recording.packets)
                                .arg(saved.first().at(4).toLongLong())));

        // The other Camloom quits and starts again (same home, same token, same port).
        share.stop();
        QVERIFY(waitUntil([&] { return app.problem(id) == "Cannot reach 127.0.0.1: Connection refused"; },
                          30000));
        QVERIFY(!share.start().isEmpty());
        // Counted after the connection was refused and the share restarted, so the ten further
        // pictures can only come from the second run.
        const qsizetype before = tile.frames.size();
        QVERIFY(tile.waitForFrames(before + 10, 60000));
        QVERIFY(waitUntil([&] { return app.problem(id).isEmpty(); }));

        // A link whose token was reset.
        QUrl stale(link);
        // Only the query changes. Host and port are still those of the running share, so the
        // refusal is about the token and not about the connection.
        stale.setQuery(QStringLiteral("token=AAAAAAAAAAAAAAAAAAAAAA"));
        const QString refused = app.show(QStringLiteral("Old link"), stale.toString());
        NetcamTile nothing(app.cameras()->streamFor(refused));
        QVERIFY(waitUntil([&] { return !app.problem(refused).isEmpty(); }, 30000));
        QCOMPARE(app.problem(refused),
                 QStringLiteral(
                     "The share link's token is not accepted: copy the link again from the sharing Camloom"));

        // The token is as secret as a password.
        watch.look();
        // Looked at this late, the list covers the connection test, the recording, the
        // reconnection and the refused link.
        for (const QString &line : watch.seen())
            QVERIFY2(!line.contains(token), qPrintable(line));
        for (const LogEntry &entry : app.app.logging()->entries())
            QVERIFY2(!entry.toString().contains(token), qPrintable(entry.toString()));
        const DeviceListModel *devices = app.cameras()->deviceModel();
        for (int row = 0; row < devices->rowCount(); ++row)
            QVERIFY(!devices->index(row, 0).data(DeviceListModel::SubtitleRole).toString().contains(token));
        // Only the token is masked; host, port and path stay readable.
        QCOMPARE(app.app.networkCameraNotifier()->addressOf(id),
                 QStringLiteral("http://127.0.0.1:%1/stream?token=***").arg(QUrl(link).port()));
    }

    // One machine that relays and records another without a window.
    void withoutAWindow()
    {
        TestEnv env;
        QTemporaryDir relayHome;
        // Every command and the relay below use this one home; the app in this process does not.
        const QString home = relayHome.path();
        RtspServer server;
        RtspServer::Options options;
        options.auth = QStringLiteral("cam:relay-secret-42");
        QVERIFY2(server.start(options), qPrintable(server.error()));

        const HostRun refused = host(home, {"--add-camera", "Door", "file:///etc/passwd"});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(
            refused.err,
            QStringLiteral("camloom: Only rtsp://, rtsps://, http:// and https:// addresses can be added\n"));
        // With "-" for the address, it is read from standard input, which keeps the password off
        // the command line. The new camera's id comes back on standard output.
        const HostRun door = host(home, {"--add-camera", "Door", "-"},
                                  server.url(QStringLiteral("cam:relay-secret-42")).toUtf8() + "\n");
        QCOMPARE(door.exitCode, 0);
        const QString id = door.out.trimmed();
        QVERIFY2(id.startsWith(QLatin1String("ffmpeg_net_")), qPrintable(door.err));
        // A small stream beside it for the grid's tiles; one without its camera is refused.
        const HostRun gone = host(
            home, {"--add-camera", "Gone", "http://192.0.2.1/mjpg", "--small", "http://192.0.2.1/small"});
        QCOMPARE(gone.exitCode, 0);
        const HostRun alone = host(home, {"--small", "http://192.0.2.1/small"});
        QVERIFY(alone.exitCode != 0);
        QVERIFY2(alone.err.contains(QLatin1String("--small goes with --add-camera")), qPrintable(alone.err));
        // The main address is acceptable here, so exit code 2 shows that the small stream's
        // address is checked by the same rule.
        QCOMPARE(
            host(home, {"--add-camera", "Bad", "http://192.0.2.1/mjpg", "--small", "file:///x"}).exitCode, 2);

        const HostRun listed = host(home, {"--list-devices", Backend, Pattern});
        QVERIFY2(listed.out.contains(id + QStringLiteral("\tDoor\n")), qPrintable(listed.out));
        const HostRun removed = host(home, {"--remove-camera", gone.out.trimmed()});
        QCOMPARE(removed.exitCode, 0);
        // A new process lists the devices, so the removal must have been saved and not just
        // applied in memory.
        QVERIFY(!host(home, {"--list-devices", Backend, Pattern}).out.contains(gone.out.trimmed()));
        QCOMPARE(host(home, {"--remove-camera", "ffmpeg_net_nope"}).exitCode, 1);

        const HostRun snapshot = host(home, {"--snapshot", id, Backend, Pattern});
        QCOMPARE(snapshot.exitCode, 0);
        // 640x360 is the RTSP server's picture size; the test pattern's share in the test above is
        // 1280x720, so the size tells the two sources apart.
        QCOMPARE(QImage(snapshot.out.trimmed(), "PNG").size(), QSize(640, 360));
        const HostRun record = host(home, {"--record", id, "--duration", "3", Backend, Pattern});
        QVERIFY2(record.exitCode == 0, qPrintable(record.err));
        const RecordingProbe recording = RecordingProbe::of(record.out.trimmed());
        QCOMPARE(recording.codec, QStringLiteral("h264"));
        // With a key frame every second, three seconds leave room for at least two even if the
        // start is cut short.
        QVERIFY(recording.keyframes >= 2);

        // The relay shares the RTSP camera; this app reads the relay.
        HeadlessShare relay(home, freePort(), {QStringLiteral("--camera"), id});
        const QString link = relay.start();
        QVERIFY2(!link.isEmpty(), qPrintable(relay.err()));
        // Made after start(), when the relay has a process id to watch. Look while it still runs,
        // since its children are gone after stop().
        CommandLineWatch watch({relay.pid()});
        NetcamApp app;
        const QString relayed = app.show(QStringLiteral("Relayed door"), link);
        NetcamTile tile(app.cameras()->streamFor(relayed));
        QVERIFY(tile.waitForFrames(10));
        QCOMPARE(tile.lastSize(), QSize(640, 360));
        watch.look();
        relay.stop();
        // An empty list would let the loop below pass without having checked anything.
        QVERIFY(!watch.seen().isEmpty());
        for (const QString &line : watch.seen())
            QVERIFY2(!line.contains(QLatin1String("relay-secret-42")), qPrintable(line));
        QVERIFY(!relay.err().contains(QLatin1String("relay-secret-42")));
        // The masked login must appear in the relay's output; otherwise the check above could pass
        // just because nothing was logged about the camera.
        QVERIFY(relay.err().contains(QLatin1String("cam:***@")));
    }
};

QTEST_GUILESS_MAIN(TestNetcamShare)
#include "tst_netcam_share.moc"
