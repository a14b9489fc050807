// A camera's own settings in the app's wiring, against stand-in V4L2 cameras: capture modes that restart
// one camera alone, a recording that keeps its mode, a refused mode, and names that reach file names.
#include "app/appcontainer.h"
#include "camera/cameraconfigstore.h"
#include "camera/cameranotifier.h"
#include "camera/camerasettings.h"
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "settings/storageservice.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::waitUntil;

namespace {

// Runs the app container against a scripted ffmpeg that lists two V4L2 devices, then changes
// camera configs and watches what the captures do. Two signals are read together: SizeWatch
// decodes frames, so a new capture mode shows as a new picture size, and the process id tells
// whether a capture was restarted. App loads the devices in its constructor, so a test can use the
// camera ids at once. Tasks are awaited with QCoro::waitFor, while later effects such as frames
// are polled with waitUntil.
const QString Camera0 = QStringLiteral("ffmpeg_0");
// The id follows the number of the video node, not the place in the list: /dev/video2 is listed
// second, yet it is ffmpeg_2.
const QString Camera2 = QStringLiteral("ffmpeg_2");
const QString Listing = QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                       "  * /dev/video0 [Desk Camera]\n"
                                       "    /dev/video2 [Door Camera]\n");

// Remembers the size of the newest picture of a stream.
struct SizeWatch
{
    // The stream is also the context object, so the connection ends with it. The lambda holds
    // this, so a watch must not be copied or moved once connected.
    explicit SizeWatch(FrameStream *stream)
    {
        QObject::connect(stream, &FrameStream::frameReady, stream, [this](const QByteArray &jpeg) {
            // Data that does not decode gives a null image and a 0x0 size, which matches no
            // expected size but still counts as a frame.
            size = QImage::fromData(jpeg, "JPEG").size();
            ++frames;
        });
    }
    QSize size;
    int frames = 0;
};

struct App
{
    // The lines in extra are appended to the camera script, so each must be complete with its own
    // newline.
    explicit App(const QString &extra = {})
    {
        qputenv("CAMLOOM_AUDIO_SYSTEM", "none");
        env.useFakeFFmpeg(env.writeScenario(
            QStringLiteral("v4l2.txt"), QStringLiteral("mjpeg-sizes: 1280x720 640x480\n") + extra, Listing));
        AppOptions options;
        options.captureBackend = QStringLiteral("v4l2");
        app = std::make_unique<AppContainer>(options);
        // QVERIFY would only return from the constructor and let the test carry on without
        // settings, so a failure ends the whole run here.
        if (!app->storage()->init().ok())
            qFatal("settings did not open");
        app->ffmpeg()->setReconnectDelayScale(0.2);
        QCoro::waitFor(app->cameraNotifier()->loadDevices());
    }

    // Starts from the camera's current config, so its other settings are kept. Nothing takes
    // effect until the result goes through apply.
    CameraConfig withMode(const QString &id, const QString &key) const
    {
        CameraConfig config = app->cameraNotifier()->state().config(id);
        config.captureMode = CaptureMode::fromKey(key);
        return config;
    }
    // True does not mean the new mode is running: it is also returned for a mode that waits for a
    // recording to stop and for one the camera then refuses.
    bool apply(const QString &id, const CameraConfig &config)
    {
        return QCoro::waitFor(app->cameraSettings()->apply(id, config));
    }
    qint64 pid(const QString &id) const { return app->ffmpeg()->captureProcessId(id); }
    QString folder() const { return env.documents() + QStringLiteral("/Camloom/recordings"); }

    // Declared before the container, so it is destroyed after it and the test environment outlasts
    // the app.
    TestEnv env;
    std::unique_ptr<AppContainer> app;
};

} // namespace

class TestCameraSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modesOfferedIncludeTheDefault()
    {
        App a;
        QStringList keys;
        for (const CaptureMode &mode : QCoro::waitFor(a.app->cameraSettings()->modes(Camera0)))
            keys << mode.key();
        // The stand-in lists raw YUYV at 640x480 and 1280x720 and Motion-JPEG at both: Motion-JPEG wins.
        QCOMPARE(keys, (QStringList{"default", "1280x720/mjpeg", "640x480/mjpeg"}));
    }

    void newModeRestartsOnlyThatCamera()
    {
        App a;
        CameraNotifier *cameras = a.app->cameraNotifier();
        FrameStream *desk = cameras->streamFor(Camera0);
        FrameStream *door = cameras->streamFor(Camera2);
        SizeWatch deskSize(desk), doorSize(door);
        QVERIFY(waitUntil(
            [&] { return deskSize.size == QSize(1280, 720) && doorSize.size == QSize(1280, 720); }, 30000));
        // Read only once both cameras have delivered pictures, so these ids belong to running
        // captures and can serve as the baseline.
        const qint64 deskPid = a.pid(Camera0);
        const qint64 doorPid = a.pid(Camera2);
        QVERIFY(deskPid > 0 && doorPid > 0);

        QVERIFY(a.apply(Camera0, a.withMode(Camera0, QStringLiteral("640x480/mjpeg"))));
        // The tile's stream stays the same object and goes on with pictures of the new size.
        QVERIFY(waitUntil([&] { return deskSize.size == QSize(640, 480); }, 30000));
        QCOMPARE(cameras->streamFor(Camera0), desk);
        // A stopped capture would also differ from deskPid, so the id must be shown to be positive
        // as well as new.
        QVERIFY(a.pid(Camera0) > 0);
        QVERIFY(a.pid(Camera0) != deskPid);
        QCOMPARE(a.pid(Camera2), doorPid);
        QCOMPARE(doorSize.size, QSize(1280, 720));

        // Turning the picture is the tile's business: no restart for it.
        const qint64 newDeskPid = a.pid(Camera0);
        // Copied from the state so that it carries 640x480; a fresh CameraConfig would also change
        // the mode, and the check below would no longer be about rotation alone.
        CameraConfig turned = cameras->state().config(Camera0);
        turned.rotation = 90;
        QVERIFY(a.apply(Camera0, turned));
        QCOMPARE(a.pid(Camera0), newDeskPid);
    }

    void recordingKeepsItsModeUntilStopped()
    {
        App a;
        CameraNotifier *cameras = a.app->cameraNotifier();
        SizeWatch deskSize(cameras->streamFor(Camera0));
        QVERIFY(waitUntil([&] { return deskSize.size == QSize(1280, 720); }, 30000));
        QCoro::waitFor(cameras->startRecording(Camera0));
        QVERIFY(cameras->state().recordingIds.contains(Camera0));
        // Taken after the recording has started, so only a restart caused by the new mode could
        // change it.
        const qint64 pid = a.pid(Camera0);
        QSignalSpy notices(a.app->cameraSettings(), &CameraSettings::notice);

        QVERIFY(a.apply(Camera0, a.withMode(Camera0, QStringLiteral("640x480/mjpeg"))));
        QVERIFY(a.app->cameraSettings()->isModePending(Camera0));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().at(1).toString().contains(QStringLiteral("when its recording stops")));
        // Pictures keep coming from the same process, at the old size.
        const int before = deskSize.frames;
        // Counts from the current frame: with 200 seen so far it waits for 215, which gives a
        // wrongly early restart time to show.
        QVERIFY(waitUntil([&] { return deskSize.frames >= before + 15; }, 30000));
        QCOMPARE(a.pid(Camera0), pid);
        QCOMPARE(deskSize.size, QSize(1280, 720));

        // Stopping is all it takes to bring in the waiting mode; apply is not called again.
        QCoro::waitFor(cameras->stopRecording(Camera0));
        QVERIFY(waitUntil([&] { return deskSize.size == QSize(640, 480); }, 30000));
        QVERIFY(!a.app->cameraSettings()->isModePending(Camera0));
        QVERIFY(a.pid(Camera0) != pid);
    }

    void refusedModeFallsBackToTheDefault()
    {
        App a(QStringLiteral("refuse-sizes: 1920x1080\n"));
        CameraNotifier *cameras = a.app->cameraNotifier();
        SizeWatch deskSize(cameras->streamFor(Camera0));
        QVERIFY(waitUntil([&] { return deskSize.size == QSize(1280, 720); }, 30000));
        QSignalSpy notices(a.app->cameraSettings(), &CameraSettings::notice);

        QVERIFY(a.apply(Camera0, a.withMode(Camera0, QStringLiteral("1920x1080/mjpeg"))));
        // wait() only counts signals emitted after it is called, so this relies on the refusal
        // arriving after apply has returned.
        QVERIFY(notices.wait(30000));
        const QString text = notices.first().at(1).toString();
        QVERIFY2(
            text.startsWith(QStringLiteral("Desk Camera cannot capture 1920x1080 (MJPEG); it uses Default "
                                           "(1280x720, 30 fps) instead")),
            qPrintable(text));
        // A refused mode must not leave the camera listed as reconnecting.
        QCOMPARE(cameras->state().reconnectingIds, QStringList());
        // The last size seen may still be 1280x720 from before the refusal, so it is cleared and
        // only a newly arrived picture can satisfy the wait.
        deskSize.size = {};
        QVERIFY(waitUntil([&] { return deskSize.size == QSize(1280, 720); }, 30000));
    }

    // File names come from what the user typed: they stay inside the recordings folder, in one piece.
    void fileNamesFollowTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("renamed") << "Front door"
                                 << "Front_door_";
        // Each dot, slash and control character becomes one underscore: "../../" gives six, the
        // slash before x one, newline and tab two, and the last underscore separates the name from
        // the rest.
        QTest::newRow("path and control characters") << "../../etc/x\n\t"
                                                     << "______etc_x___";
        QTest::newRow("cleared: the device's name") << ""
                                                    << "Desk_Camera_";
    }

    void fileNamesFollowTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, prefix);
        App a;
        CameraNotifier *cameras = a.app->cameraNotifier();
        QVERIFY(a.apply(Camera0, [&] {
            CameraConfig config;
            config.name = name;
            return config;
        }()));
        // The display name keeps the typed text unchanged, slashes included; only file names are
        // rewritten.
        QCOMPARE(cameras->state().displayName(Camera0),
                 name.isEmpty() ? QStringLiteral("Desk Camera") : name);

        QSignalSpy started(cameras, &CameraNotifier::recordingStarted);
        QSignalSpy saved(cameras, &CameraNotifier::recordingSaved);
        QCoro::waitFor(cameras->startRecording(Camera0));
        QCOMPARE(started.size(), 1);
        const QString writing = started.first().at(1).toString();
        QVERIFY(waitUntil([&] { return QFileInfo(writing).size() > 0; }, 30000)); // something recorded
        QCoro::waitFor(cameras->stopRecording(Camera0));
        QCOMPARE(saved.size(), 1);
        const QString path = saved.first().at(1).toString();
        // An exact match, so a slash surviving in the name would fail here even if it only led to
        // a subfolder.
        QCOMPARE(QFileInfo(path).absolutePath(), a.folder());
        QVERIFY2(QFileInfo(path).fileName().startsWith(prefix), qPrintable(path));
        QVERIFY(path.endsWith(QStringLiteral(".mp4")));

        const CameraNotifier::SnapshotOutcome shot = QCoro::waitFor(cameras->snapshot(Camera0));
        QCOMPARE(QFileInfo(shot.path).absolutePath(), a.folder());
        QVERIFY2(QFileInfo(shot.path).fileName().startsWith(prefix), qPrintable(shot.path));
    }
};

QTEST_GUILESS_MAIN(TestCameraSettings)
#include "tst_camerasettings.moc"
