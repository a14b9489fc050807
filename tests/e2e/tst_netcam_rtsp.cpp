// RTSP cameras against a real RTSP server on 127.0.0.1 (GStreamer's RTSP server library, H.264), with and
// without basic authentication: the picture in the tile, a recording that keeps the camera's own H.264,
// a server that goes away and comes back, a wrong password, a small stream out of reach, and secrets that
// stay out of every log line, process argument list and label.
#include "camera/devicelistmodel.h"
#include "camera/networkcameralistmodel.h"
#include "camera/networkcameranotifier.h"
#include "netcamharness.h"
#include "rtspserver.h"

#include <QTest>

using namespace camloom;
using namespace camloom::test;

namespace {

RtspServer::Options h264(const QString &auth = {})
{
    RtspServer::Options options;
    options.auth = auth;
    return options;
}

QString testResult(NetworkCameraNotifier *tab, const QString &address)
{
    QSignalSpy finished(tab, &NetworkCameraNotifier::testFinished);
    tab->test(address);
    if (!finished.wait(40000))
        return QStringLiteral("(no answer)");
    return finished.first().at(2).toString();
}

} // namespace

class TestNetcamRtsp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rtspCamera_data()
    {
        QTest::addColumn<QString>("auth");        // what the server asks for
        QTest::addColumn<QString>("credentials"); // as they go into the address
        QTest::newRow("open") << QString() << QString();
        // A password with characters that need care: a quote (the input script) and an @ (the address).
        QTest::newRow("basic authentication") << "alice:it's@home"
                                              << "alice:it's%40home";
    }

    void rtspCamera()
    {
        QFETCH(QString, auth);
        QFETCH(QString, credentials);
        TestEnv env;
        RtspServer server;
        QVERIFY2(server.start(h264(auth)), qPrintable(server.error()));
        NetcamApp app;
        QVERIFY(app.ok);

        // The test button, then the tile.
        QCOMPARE(testResult(app.app.networkCameraNotifier(), server.url(credentials)),
                 QStringLiteral("Connected: 640x360, H.264"));
        const QString id = app.show(QStringLiteral("Door"), server.url(credentials));
        QVERIFY(!id.isEmpty());
        NetcamTile tile(app.cameras()->streamFor(id));
        QVERIFY(tile.waitForFrames(5));
        QCOMPARE(tile.lastSize(), QSize(640, 360));

        // A recording: the camera's H.264 as it came, its keyframe every second included.
        QSignalSpy started(app.cameras(), &CameraNotifier::recordingStarted);
        QSignalSpy failed(app.cameras(), &CameraNotifier::recordingFailed);
        QCoro::waitFor(app.cameras()->startRecording(id));
        QCOMPARE(started.size(), 1);
        const QString path = started.first().at(1).toString();
        const qsizetype from = tile.frames.size();
        QVERIFY(tile.waitForFrames(from + 45)); // three seconds of the camera's pictures
        QCoro::waitFor(app.cameras()->stopRecording(id));
        QCOMPARE(failed.size(), 0);
        const RecordingProbe recording = RecordingProbe::of(path);
        QCOMPARE(recording.codec, QStringLiteral("h264"));
        QCOMPARE(recording.size, QSize(640, 360));
        QVERIFY2(recording.keyframes >= 2, qPrintable(QString::number(recording.keyframes)));

        // The server goes away: the tile says why; back on the same port, the picture comes back.
        server.stop();
        QVERIFY(waitUntil([&] { return app.problem(id) == "Cannot reach 127.0.0.1: Connection refused"; },
                          30000));
        QVERIFY(app.cameras()->reconnectingIds().contains(id));
        QVERIFY2(server.start(), qPrintable(server.error()));
        const qsizetype before = tile.frames.size();
        QVERIFY(tile.waitForFrames(before + 5, 60000));
        QVERIFY(waitUntil(
            [&] { return app.problem(id).isEmpty() && app.cameras()->reconnectingIds().isEmpty(); }));

        // A snapshot is the newest picture.
        const CameraNotifier::SnapshotOutcome snapshot = QCoro::waitFor(app.cameras()->snapshot(id));
        QVERIFY2(!snapshot.path.isEmpty(), qPrintable(snapshot.error));
        QCOMPARE(QImage(snapshot.path, "PNG").size(), QSize(640, 360));
    }

    void wrongPasswordSaysSo()
    {
        TestEnv env;
        RtspServer server;
        QVERIFY2(server.start(h264(QStringLiteral("alice:right-one"))), qPrintable(server.error()));
        NetcamApp app;
        const QString address = server.url(QStringLiteral("alice:wrong-one"));
        QCOMPARE(testResult(app.app.networkCameraNotifier(), address),
                 QStringLiteral("Wrong user name or password"));
        QCOMPARE(testResult(app.app.networkCameraNotifier(), server.url()),
                 QStringLiteral("Wrong user name or password"));
        const QString id = app.show(QStringLiteral("Door"), address);
        NetcamTile tile(app.cameras()->streamFor(id));
        QVERIFY(waitUntil([&] { return app.problem(id) == QLatin1String("Wrong user name or password"); },
                          30000));
        QCOMPARE(tile.frames.size(), 0);
        // Recording it says the same, and leaves no file.
        QSignalSpy failed(app.cameras(), &CameraNotifier::recordingFailed);
        QCoro::waitFor(app.cameras()->startRecording(id));
        QVERIFY(failed.size() == 1 || failed.wait(30000));
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Wrong user name or password"));
    }

    // A grid tile shows the small stream: when only that one cannot be reached, the tile says why, as it
    // does for the main one, from the first attempt on and through the reconnects.
    void aSmallStreamThatCannotBeReachedSaysWhy()
    {
        TestEnv env;
        RtspServer server;
        QVERIFY2(server.start(h264()), qPrintable(server.error()));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        NetcamApp app;
        const NetworkCameraStore::Outcome added = QCoro::waitFor(app.app.networkCameras()->add(
            QStringLiteral("Door"), server.url(), QStringLiteral("rtsp://127.0.0.1:%1/small").arg(port)));
        QVERIFY2(added.ok(), qPrintable(added.error));
        QCoro::waitFor(app.cameras()->loadDevices());
        app.cameras()->toggleCamera(added.id);
        NetcamTile tile(app.cameras()->tileStreamFor(added.id));
        QVERIFY(waitUntil([&] { return app.cameras()->reconnectingIds().contains(added.id); }, 30000));
        QCOMPARE(app.problem(added.id), QStringLiteral("Cannot reach 127.0.0.1: Connection refused"));
        QTest::qWait(1500); // a few more attempts
        QCOMPARE(app.problem(added.id), QStringLiteral("Cannot reach 127.0.0.1: Connection refused"));
        QCOMPARE(tile.frames.size(), 0);
    }

    // The password (and a share's token) may be read nowhere: not in the log, not on the command line of
    // any process the app starts (a local user can list those), not in anything the interface shows. The
    // camera runs, is tested, recorded and snapshotted, and a second one has the wrong password, so that
    // ffmpeg's own error output (which quotes the address) passes through the log too.
    void secretsAreNeverLoggedListedOrShown()
    {
        TestEnv env;
        const QString password = QStringLiteral("Pa55-never-shown");
        RtspServer server;
        QVERIFY2(server.start(h264(QStringLiteral("alice:") + password)), qPrintable(server.error()));
        NetcamApp app;
        CommandLineWatch watch({QCoreApplication::applicationPid()});
        watch.ignore(server.pid());

        const QString id = app.show(QStringLiteral("Door"), server.url(QStringLiteral("alice:") + password));
        const QString wrong = app.show(QStringLiteral("Side"),
                                       server.url(QStringLiteral("alice:") + password + QStringLiteral("x")));
        NetcamTile tile(app.cameras()->streamFor(id));
        NetcamTile failing(app.cameras()->streamFor(wrong));
        QVERIFY(tile.waitForFrames(5));
        QVERIFY(waitUntil([&] { return !app.problem(wrong).isEmpty(); }, 30000));
        QCOMPARE(testResult(app.app.networkCameraNotifier(), server.url(QStringLiteral("alice:") + password)),
                 QStringLiteral("Connected: 640x360, H.264"));
        QSignalSpy started(app.cameras(), &CameraNotifier::recordingStarted);
        QCoro::waitFor(app.cameras()->startRecording(id));
        QCOMPARE(started.size(), 1);
        QVERIFY(tile.waitForFrames(tile.frames.size() + 15));
        QCoro::waitFor(app.cameras()->stopRecording(id));
        QVERIFY(!QCoro::waitFor(app.cameras()->snapshot(id)).path.isEmpty());
        watch.look();

        // The watch saw the app's ffmpeg children (the captures, the test, the recording).
        int ffmpegs = 0;
        for (const QString &line : watch.seen()) {
            QVERIFY2(!line.contains(password), qPrintable(line));
            ffmpegs += line.contains(QLatin1String("pipe:0")) ? 1 : 0;
        }
        QVERIFY(ffmpegs >= 2);
        const QList<LogEntry> entries = app.app.logging()->entries();
        QVERIFY(!entries.isEmpty());
        for (const LogEntry &entry : entries)
            QVERIFY2(!entry.toString().contains(password) && !entry.stack.contains(password),
                     qPrintable(entry.toString()));
        // Everything a view shows of these cameras.
        QStringList shown = app.cameras()->state().captureErrors.values();
        for (const QAbstractItemModel *model : std::initializer_list<const QAbstractItemModel *>{
                 app.cameras()->deviceModel(), app.app.networkCameraNotifier()->cameras()}) {
            for (int row = 0; row < model->rowCount(); ++row) {
                for (const int role : model->roleNames().keys())
                    shown << model->index(row, 0).data(role).toString();
            }
        }
        shown << app.app.networkCameraNotifier()->addressOf(id);
        QVERIFY(shown.join(' ').contains(QLatin1String("alice:***@")));
        for (const QString &text : shown)
            QVERIFY2(!text.contains(password), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestNetcamRtsp)
#include "tst_netcam_rtsp.moc"
