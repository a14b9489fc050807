// Motion on an RTSP camera that sends H.264, watched with "record on motion" and no tile: the detector
// works on the decoded pictures (small ones, and no JPEG is made for it), and the motion recording is the
// camera's own H.264 from one of its key frames, the pre-roll's seconds before the motion.
#include "camera/live/livecapture.h"
#include "camera/motionservice.h"
#include "netcamharness.h"
#include "rtspserver.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;
using namespace camloom::test;

namespace {

// ffprobe's account of a file's first video frame ("1,I": a key frame, intra coded).
QString firstFrame(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
                 QStringLiteral("-show_frames"), QStringLiteral("-show_entries"),
                 QStringLiteral("frame=key_frame,pict_type"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(30000))
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
}

double durationSeconds(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(30000))
        return -1;
    return probe.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

class TestNetcamMotion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsMotionFromTheCamerasOwnPackets()
    {
        TestEnv env;
        RtspServer server;
        RtspServer::Options options;
        // Still for long enough to fill the five seconds of pre-roll, with the detector's start behind it.
        options.moveAfter = 9;
        options.moveFor = 1.5;
        QVERIFY2(server.start(options), qPrintable(server.error()));
        NetcamApp app;
        QVERIFY(app.ok);
        MotionService *motion = app.app.motion();
        // The usual pre-roll; a short post-roll keeps the test short.
        constexpr qint64 PreRollMs = 5000;
        constexpr qint64 PostRollMs = 2000;
        motion->setRolls(PreRollMs, PostRollMs);

        const NetworkCameraStore::Outcome added =
            QCoro::waitFor(app.app.networkCameras()->add(QStringLiteral("Gate"), server.url()));
        QVERIFY(added.ok());
        QCoro::waitFor(app.cameras()->loadDevices());
        const std::optional<CameraDevice> device = app.cameras()->state().device(added.id);
        QVERIFY(device);

        QList<MotionEvent> started;
        QList<MotionEvent> ended;
        connect(motion, &MotionService::motionStarted, this,
                [&](const MotionEvent &e) { started.append(e); });
        connect(motion, &MotionService::motionEnded, this, [&](const MotionEvent &e) { ended.append(e); });
        QSignalSpy finished(motion, &MotionService::recordingFinished);
        MotionService::Settings settings;
        settings.cameraName = QStringLiteral("Gate");
        settings.sensitivity = MotionSensitivity::Medium;
        settings.record = true;
        motion->watch(*device, settings);

        // The same capture the watch holds, to see what it delivers; holding it asks nothing of it.
        const std::shared_ptr<LiveCapture> capture = app.app.ffmpeg()->holdCapture(*device);
        QVERIFY(capture && capture->stream);
        QPointer<FrameStream> stream = capture->stream;
        int jpegFrames = 0;
        bool jpegWanted = false;
        QSize pictureSize;
        connect(stream, &FrameStream::frameReady, this, [&] { ++jpegFrames; });
        connect(stream, &FrameStream::pictureReady, this, [&](const Picture &picture) {
            pictureSize = picture.size();
            jpegWanted = jpegWanted || stream->isJpegWanted();
        });

        QVERIFY(waitUntil([&] { return finished.count() > 0; }, 60000));
        app.app.ffmpeg()->releaseCapture(capture);
        motion->unwatchAll();

        QCOMPARE(started.size(), 1);
        QCOMPARE(ended.size(), 1);
        // Found in pictures decoded small for the detector (a 640x360 camera in a box of 320x240), and no
        // JPEG made at any time.
        QCOMPARE(pictureSize, QSize(320, 180));
        QCOMPARE(jpegFrames, 0);
        QVERIFY(!jpegWanted);
        const MotionEvent event = ended.first();
        QVERIFY(!QImage::fromData(event.thumbnail, "JPEG").isNull());

        const QString path = finished.first().at(1).toString();
        QVERIFY(finished.first().at(2).toBool());
        QCOMPARE(event.file, path);
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("Gate_motion_")), qPrintable(path));
        QCOMPARE(firstFrame(path), QStringLiteral("1,I"));
        const RecordingProbe probe = RecordingProbe::of(path);
        QCOMPARE(probe.codec, QStringLiteral("h264"));
        QCOMPARE(probe.profile, QStringLiteral("Constrained Baseline"));
        QCOMPARE(probe.size, QSize(640, 360));
        QVERIFY(probe.startsWithKeyframe);

        // Where the file starts, in wall-clock time: from its end back by its length. The camera's own
        // timing is in the file, and its last picture is the last to arrive before the end of the post-roll.
        // It starts on the key frame at or before five seconds before the motion: up to one key-frame
        // interval (the server's: a second) earlier, and half a second either way for the arrival of the
        // packets against the pictures' times the event is stamped with.
        const double seconds = durationSeconds(path);
        QVERIFY(seconds > 0);
        const double startMs = double(event.endMs + PostRollMs) - seconds * 1000;
        const double lead = (double(event.startMs) - startMs) / 1000;
        qInfo("the file (%.2f s) starts %.2f s before the motion", seconds, lead);
        QVERIFY2(lead >= 5.0 - 0.5 && lead <= 5.0 + 1.0 + 0.5,
                 qPrintable(QStringLiteral("the file starts %1 s before the motion").arg(lead)));
    }
};

QTEST_GUILESS_MAIN(TestNetcamMotion)
#include "tst_netcam_motion.moc"
