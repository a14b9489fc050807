// The grid across runs: stable camera keys, the remembered grid put back after the first listing of the
// next run (each run gets fresh services that reopen the settings files), and cameras that come and go.
#include "camera/cameramemory.h"
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/capture/framestream.h"
#include "camera/devicelistmodel.h"
#include "camera/devicewatcher.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/avfoundationsource.h"
#include "camera/sources/localsource.h"
#include "camera/sources/v4l2source.h"
#include "log/loggingservice.h"
#include "settings/settingkeys.h"
#include "settings/storageservice.h"
#include "store/box.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::waitUntil;

namespace {

QString listing(const QStringList &names)
{
    QString text = QStringLiteral("AVFoundation video devices:\n");
    for (qsizetype i = 0; i < names.size(); ++i)
        text += QStringLiteral("[AVFoundation indev @ 0x1] [%1] %2\n").arg(i).arg(names.at(i));
    return text + QStringLiteral("AVFoundation audio devices:\n");
}

// One run of the app's camera side on the settings in env's documents folder.
struct Run
{
    explicit Run(TestEnv &env, const QStringList &cameras)
    {
        env.useFakeFFmpeg(env.writeScenario(QStringLiteral("run.txt"), {}, listing(cameras)));
        ok = storage.init().ok();
        memory.start();
        QCoro::waitFor(notifier.loadDevices());
    }
    ~Run() { settle(); }

    // Until every write has reached the file.
    void settle()
    {
        QTest::qWait(50);
        if (storage.settingsBox())
            storage.settingsBox()->flush().waitForFinished();
    }
    void rescan(TestEnv &env, const QStringList &cameras)
    {
        env.useFakeFFmpeg(env.writeScenario(QStringLiteral("run.txt"), {}, listing(cameras)));
        QCoro::waitFor(notifier.loadDevices());
    }
    QStringList activeNames() const
    {
        QStringList names;
        for (const QString &id : notifier.activeCameraIds())
            names << notifier.state().device(id).value_or(CameraDevice{id, id, {}, {}}).name;
        return names;
    }

    LoggingService log;
    FFmpegCameraService ffmpeg{&log, std::make_unique<AvFoundationSource>()};
    CameraService cameras{&log, &ffmpeg};
    CameraNotifier notifier{&cameras, &log};
    StorageService storage;
    CameraMemory memory{&notifier, &storage};
    bool ok = false;
};

} // namespace

class TestCameraMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void avfoundationKeysCountCamerasOfTheSameName()
    {
        const AvFoundationSource backend;
        const QList<CameraDevice> devices = backend.parseListing(
            {}, listing({QStringLiteral("USB Camera"), QStringLiteral("FaceTime HD Camera"),
                         QStringLiteral("USB Camera")}));
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices.at(0).key(), QStringLiteral("avfoundation:USB Camera#1"));
        QCOMPARE(devices.at(1).key(), QStringLiteral("avfoundation:FaceTime HD Camera#1"));
        QCOMPARE(devices.at(2).key(), QStringLiteral("avfoundation:USB Camera#2"));
    }

    void v4l2KeysFollowTheDeviceLinks_data()
    {
        QTest::addColumn<QStringList>("links"); // "kind/name" links to the device
        QTest::addColumn<QString>("key");
        QTest::newRow("by-id wins") << QStringList{QStringLiteral("by-path/pci-0:1.2-video-index0"),
                                                   QStringLiteral("by-id/usb-Logi_C920_A1B2-video-index0")}
                                    << QStringLiteral("v4l2:by-id/usb-Logi_C920_A1B2-video-index0");
        QTest::newRow("by-path without by-id")
            << QStringList{QStringLiteral("by-path/pci-0:1.2-video-index0")}
            << QStringLiteral("v4l2:by-path/pci-0:1.2-video-index0");
        QTest::newRow("no link") << QStringList{} << QString();
    }

    void v4l2KeysFollowTheDeviceLinks()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, key);
        QTemporaryDir root;
        const QString device = root.filePath(QStringLiteral("video2"));
        const QString other = root.filePath(QStringLiteral("video0"));
        QFile(device).open(QIODevice::WriteOnly);
        QFile(other).open(QIODevice::WriteOnly);
        QDir(root.path()).mkpath(QStringLiteral("v4l/by-id"));
        QDir(root.path()).mkpath(QStringLiteral("v4l/by-path"));
        // A link to another camera, sorted first, must not be taken.
        QFile::link(other, root.filePath(QStringLiteral("v4l/by-id/aaa-other-video-index0")));
        for (const QString &link : links)
            QVERIFY(QFile::link(device, root.filePath(QStringLiteral("v4l/") + link)));
        const QString expected = key.isEmpty() ? QStringLiteral("v4l2:") + device : key;
        QCOMPARE(V4l2Source::stableKeyFor(device, root.filePath(QStringLiteral("v4l"))), expected);
    }

    // Two cameras switched on, swapped, 3x3: the next run shows them in that order with that layout,
    // even though the listing now names them the other way round.
    void theGridComesBackInItsPlaceAfterARestart()
    {
        TestEnv env;
        {
            Run first(env, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
            QVERIFY(first.ok);
            first.notifier.setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
            first.notifier.swapCameras(QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1"));
            first.notifier.setGridLayout(CameraState::GridLayout::Grid3x3);
            first.notifier.toggleExpanded(QStringLiteral("ffmpeg_0"));
            QCOMPARE(first.activeNames(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
        }
        Run second(env, {QStringLiteral("Beta"), QStringLiteral("Alpha")});
        QVERIFY(second.ok);
        QCOMPARE(second.activeNames(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
        QCOMPARE(second.notifier.activeCameraIds(),
                 (QStringList{QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")}));
        QCOMPARE(second.notifier.gridLayout(), CameraState::GridLayout::Grid3x3);
        // Alpha was expanded; it is ffmpeg_1 now.
        QCOMPARE(second.notifier.expandedCameraId(), QStringLiteral("ffmpeg_1"));
    }

    void twoCamerasOfTheSameNameKeepTheirOrder()
    {
        TestEnv env;
        {
            Run first(env, {QStringLiteral("USB Camera"), QStringLiteral("USB Camera")});
            first.notifier.setActiveCameras({QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_0")});
        }
        Run second(env, {QStringLiteral("USB Camera"), QStringLiteral("USB Camera")});
        QCOMPARE(second.notifier.activeCameraIds(),
                 (QStringList{QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_0")}));
    }

    void switchedOffTheNextRunShowsNone()
    {
        TestEnv env;
        {
            Run first(env, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
            first.notifier.setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
            first.memory.setEnabled(false);
        }
        {
            Run second(env, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
            QVERIFY(!second.memory.enabled());
            QCOMPARE(second.notifier.activeCameraIds(), QStringList());
            // Back on: what is shown now is what the run after this one gets.
            second.notifier.setActiveCameras({QStringLiteral("ffmpeg_1")});
            second.memory.setEnabled(true);
        }
        Run third(env, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
        QVERIFY(third.memory.enabled());
        QCOMPARE(third.activeNames(), QStringList{QStringLiteral("Beta")});
    }

    // Beta is unplugged at start: not shown, still remembered at its place; when a later listing finds it,
    // it is switched on there. A camera the user switches off is not switched back on by a rescan.
    void anAbsentCameraReturnsToItsPlace()
    {
        TestEnv env;
        {
            Run first(env, {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
            first.notifier.setActiveCameras(
                {QStringLiteral("ffmpeg_2"), QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_0")});
        }
        Run second(env, {QStringLiteral("Gamma"), QStringLiteral("Alpha")});
        QCOMPARE(second.activeNames(), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Alpha")}));
        second.settle();
        QCOMPARE(second.memory.remembered(),
                 (QStringList{QStringLiteral("avfoundation:Gamma#1"), QStringLiteral("avfoundation:Beta#1"),
                              QStringLiteral("avfoundation:Alpha#1")}));

        // Plugged in again, it is listed after the others (whose ids stay as they were).
        second.rescan(env, {QStringLiteral("Gamma"), QStringLiteral("Alpha"), QStringLiteral("Beta")});
        QCOMPARE(second.activeNames(),
                 (QStringList{QStringLiteral("Gamma"), QStringLiteral("Beta"), QStringLiteral("Alpha")}));

        second.notifier.toggleCamera(QStringLiteral("ffmpeg_2")); // Beta off
        second.rescan(env, {QStringLiteral("Gamma"), QStringLiteral("Alpha"), QStringLiteral("Beta")});
        QCOMPARE(second.activeNames(), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Alpha")}));
    }

    // Hot-plug: a video node appears in the watched folder and the listing now has Beta. The list
    // refreshes by itself without showing a scan, the remembered Beta switches on at its place, and the
    // capture that was running goes on undisturbed.
    void aPluggedInCameraAppearsWithoutAClick()
    {
        TestEnv env;
        {
            Run first(env, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
            first.notifier.setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
        }
        QTemporaryDir dev;
        QFile(dev.filePath(QStringLiteral("video0"))).open(QIODevice::WriteOnly);
        Run second(env, {QStringLiteral("Alpha")});
        QCOMPARE(second.activeNames(), QStringList{QStringLiteral("Alpha")});
        const CameraDevice alpha = *second.notifier.state().device(QStringLiteral("ffmpeg_0"));
        QPointer<FrameStream> stream = second.ffmpeg.startCapture(alpha);
        QVERIFY(waitUntil([&] { return second.ffmpeg.captureProcessId(alpha.id) > 0; }));
        const qint64 capture = second.ffmpeg.captureProcessId(alpha.id);

        DeviceWatcher watcher;
        watcher.watchFolder(dev.path());
        connect(&watcher, &DeviceWatcher::devicesMayHaveChanged, &second.notifier,
                &CameraNotifier::requestSilentRefresh);
        bool scanShown = false;
        connect(&second.notifier, &CameraNotifier::stateChanged, this,
                [&] { scanShown |= second.notifier.isLoading(); });

        // Something else in the folder is no camera: nothing is listed again.
        QFile(dev.filePath(QStringLiteral("tty7"))).open(QIODevice::WriteOnly);
        QSignalSpy notices(&watcher, &DeviceWatcher::devicesMayHaveChanged);
        QTest::qWait(800);
        QCOMPARE(notices.count(), 0);

        env.useFakeFFmpeg(env.writeScenario(QStringLiteral("run.txt"), {},
                                            listing({QStringLiteral("Alpha"), QStringLiteral("Beta")})));
        QFile(dev.filePath(QStringLiteral("video1"))).open(QIODevice::WriteOnly);
        QVERIFY(waitUntil([&] { return second.notifier.deviceModel()->rowCount() == 2; }, 5000));
        QCOMPARE(second.activeNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        QVERIFY(!scanShown);
        QCOMPARE(second.ffmpeg.captureProcessId(alpha.id), capture);
        QVERIFY(stream && !stream->isClosed());
        // One line says what changed; the scan's own lines are not repeated.
        QStringList lines;
        for (const LogEntry &entry : second.log.entries())
            lines << entry.message;
        QCOMPARE(lines.count(QStringLiteral("Camera list changed: 2 camera(s)")), 1);
        QCOMPARE(lines.count(QStringLiteral("Enumerating camera devices...")), 1);
        QCoro::waitFor(second.ffmpeg.stopCapture(alpha.id));
    }
};

QTEST_GUILESS_MAIN(TestCameraMemory)
#include "tst_cameramemory.moc"
