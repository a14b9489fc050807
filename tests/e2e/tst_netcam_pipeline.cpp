// An RTSP camera's one connection, against GStreamer's RTSP server counting the sessions on its side: the
// tile, a recording, a snapshot and a browser watching the share all read it; the recording is the camera's
// own H.264 from a key frame on; the tile gets decoded pictures and JPEG is made only while a browser
// watches, and only of the camera it watches; a stream that garbles, and a decoder that dies, cost the tile a
// moment and never the app.
#include "netcamharness.h"
#include "rtspserver.h"
#include "sharing/streamnotifier.h"
#include "sharing/streamservice.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

using namespace camloom;
using namespace camloom::test;

namespace {

// The app's ffmpeg children whose command line holds all of words.
QList<qint64> childrenWith(const QStringList &words)
{
    QList<qint64> found;
    const qint64 self = QCoreApplication::applicationPid();
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool number = false;
        const qint64 pid = it.nextFileInfo().fileName().toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 2 || after.at(1).toLongLong() != self)
            continue;
        const QString line = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        if (std::all_of(words.cbegin(), words.cend(), [&](const QString &w) { return line.contains(w); }))
            found << pid;
    }
    return found;
}

int jpegFrames(const NetcamTile &tile, qsizetype from = 0)
{
    int count = 0;
    for (qsizetype i = from; i < tile.frames.size(); ++i)
        count += tile.frames.at(i).isEmpty() ? 0 : 1;
    return count;
}

} // namespace

class TestNetcamPipeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneSessionForTileRecordingSnapshotAndShare()
    {
        TestEnv env;
        qputenv("CAMLOOM_SHARE_PORT", "0");
        QTemporaryDir dir;
        RtspServer server;
        RtspServer::Options options;
        options.sessionsFile = dir.filePath(QStringLiteral("sessions"));
        QVERIFY2(server.start(options), qPrintable(server.error()));
        NetcamApp app;
        QVERIFY(app.ok);
        const QString id = app.show(QStringLiteral("Door"), server.url());
        QVERIFY(!id.isEmpty());
        NetcamTile tile(app.cameras()->streamFor(id));
        QVERIFY(tile.waitForFrames(10));
        QCOMPARE(tile.lastSize(), QSize(640, 360));
        // Pictures for the tile, no JPEG: nobody wants it yet.
        QCOMPARE(jpegFrames(tile), 0);
        QVERIFY(!tile.lastPicture.isNull());
        QCOMPARE(server.openSessions(), 1);

        // A browser watches the share: JPEG is made for it, from the same connection.
        QVERIFY(app.app.streamNotifier()->startSharing());
        const QString token = QUrlQuery(QUrl(app.app.streamNotifier()->url())).queryItemValue("token");
        QUrl stream(QStringLiteral("http://127.0.0.1:%1/stream").arg(app.app.streamNotifier()->port()));
        stream.setQuery(QStringLiteral("token=") + token);
        QNetworkAccessManager network;
        QByteArray received;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(stream)));
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        QVERIFY(waitUntil([&] { return received.count("image/jpeg") >= 5; }, 30000));
        QVERIFY(jpegFrames(tile) > 0);

        // A recording and a snapshot while the tile shows it and the browser watches.
        QSignalSpy started(app.cameras(), &CameraNotifier::recordingStarted);
        QSignalSpy failed(app.cameras(), &CameraNotifier::recordingFailed);
        QCoro::waitFor(app.cameras()->startRecording(id));
        QCOMPARE(started.size(), 1);
        const QString path = started.first().at(1).toString();
        QVERIFY(tile.waitForFrames(tile.frames.size() + 30)); // two seconds
        const CameraNotifier::SnapshotOutcome snapshot = QCoro::waitFor(app.cameras()->snapshot(id));
        QVERIFY2(!snapshot.path.isEmpty(), qPrintable(snapshot.error));
        QCOMPARE(QImage(snapshot.path, "PNG").size(), QSize(640, 360));
        QVERIFY(tile.waitForFrames(tile.frames.size() + 15));
        QCOMPARE(server.openSessions(), 1);
        QCoro::waitFor(app.cameras()->stopRecording(id));
        QCOMPARE(failed.size(), 0);

        // The camera's own H.264 (its encoder's baseline profile, its key frame every second), from a key
        // frame on.
        const RecordingProbe recording = RecordingProbe::of(path);
        QCOMPARE(recording.codec, QStringLiteral("h264"));
        QCOMPARE(recording.size, QSize(640, 360));
        QCOMPARE(recording.profile, QStringLiteral("Constrained Baseline"));
        QVERIFY(recording.startsWithKeyframe);
        QVERIFY2(recording.keyframes >= 2, qPrintable(QString::number(recording.keyframes)));
        // Nothing but the camera's reader ever held a session with it once the tile ran: the probe
        // before it, and the capture.
        QCOMPARE(server.sessionsOpened(), 2);

        // The browser leaves: no more JPEG.
        reply->abort();
        QVERIFY(waitUntil([&] { return app.app.streamService()->clientCount() == 0; }, 10000));
        QTest::qWait(300);
        const qsizetype from = tile.frames.size();
        QVERIFY(tile.waitForFrames(from + 15));
        QCOMPARE(jpegFrames(tile, from), 0);
        qunsetenv("CAMLOOM_SHARE_PORT");
    }

    // Two shared cameras and a browser watching one of them by name: JPEG is made for that one only.
    void jpegOnlyForTheCameraABrowserWatches()
    {
        TestEnv env;
        qputenv("CAMLOOM_SHARE_PORT", "0");
        RtspServer server;
        RtspServer::Options options;
        options.streams = 1;
        QVERIFY2(server.start(options), qPrintable(server.error()));
        NetcamApp app;
        QVERIFY(app.ok);
        const QString door = app.show(QStringLiteral("Door"), server.url());
        const QString yard = app.show(QStringLiteral("Yard"), server.url({}, QStringLiteral("/cam1")));
        QVERIFY(!door.isEmpty() && !yard.isEmpty());
        NetcamTile doorTile(app.cameras()->streamFor(door));
        NetcamTile yardTile(app.cameras()->streamFor(yard));
        QVERIFY(doorTile.waitForFrames(5) && yardTile.waitForFrames(5));

        QVERIFY(app.app.streamNotifier()->startSharing());
        const QString token = QUrlQuery(QUrl(app.app.streamNotifier()->url())).queryItemValue("token");
        QUrl stream(QStringLiteral("http://127.0.0.1:%1/stream").arg(app.app.streamNotifier()->port()));
        stream.setQuery(QStringLiteral("camera=%1&token=%2").arg(yard, token));
        QNetworkAccessManager network;
        QByteArray received;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(stream)));
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        QVERIFY(waitUntil([&] { return received.count("image/jpeg") >= 5; }, 30000));
        const qsizetype doorFrom = doorTile.frames.size();
        const qsizetype yardFrom = yardTile.frames.size();
        QVERIFY(doorTile.waitForFrames(doorFrom + 15) && yardTile.waitForFrames(yardFrom + 15));
        QVERIFY(jpegFrames(yardTile, yardFrom) > 0);
        QCOMPARE(jpegFrames(doorTile, doorFrom), 0);
        reply->abort();
        qunsetenv("CAMLOOM_SHARE_PORT");
    }

    // A stream that garbles for a few seconds costs the tile a few broken pictures, and a decoder that
    // dies (a hostile stream can crash it) takes down only its own child: the tile says so, the capture
    // connects again, and the picture comes back.
    void brokenStreamsAndDecoderDeathsAreContained()
    {
        TestEnv env;
        RtspServer server;
        RtspServer::Options options;
        options.corruptAfter = 3;
        options.corruptFor = 3;
        QVERIFY2(server.start(options), qPrintable(server.error()));
        NetcamApp app;
        const QString id = app.show(QStringLiteral("Door"), server.url());
        NetcamTile tile(app.cameras()->streamFor(id));
        QVERIFY(tile.waitForFrames(5));
        QByteArray said;
        QVERIFY(waitUntil([&] { return (said += server.said()).contains("CLEAN"); }, 30000));
        const qsizetype afterClean = tile.frames.size();
        QVERIFY(tile.waitForFrames(afterClean + 15, 30000));

        const QList<qint64> decoders = childrenWith({QStringLiteral("rawvideo"), QStringLiteral("pipe:0")});
        QCOMPARE(decoders.size(), 1);
        ::kill(pid_t(decoders.first()), SIGSEGV);
        QVERIFY(waitUntil(
            [&] { return app.problem(id) == QLatin1String("The camera's picture could not be decoded"); },
            10000));
        const qsizetype afterCrash = tile.frames.size();
        QVERIFY(tile.waitForFrames(afterCrash + 10, 30000));
        QVERIFY(waitUntil([&] { return app.problem(id).isEmpty(); }));
        QCOMPARE(tile.lastSize(), QSize(640, 360));
    }
};

QTEST_GUILESS_MAIN(TestNetcamPipeline)
#include "tst_netcam_pipeline.moc"
