// What the user hears back from the actions they start, in the whole app's offscreen window on V4L2
// cameras: each failure says why where they are looking (the snack bar, the tile), each saved file says
// where it went with a "Show in folder" action, and an empty grid says why it is empty and offers the way
// out.

#include "camera/cameranotifier.h"
#include "camera/ffmpegcameraservice.h"
#include "items/viewhelpers.h"
#include "viewerharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/file.h>
#include <unistd.h>

#include <memory>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::ViewerHarness;
using camloom::test::waitUntil;

namespace {

const QString Camera0 = QStringLiteral("ffmpeg_0");
const QString Listing = QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                       "  * /dev/video0 [Desk Camera]\n"
                                       "    /dev/video2 [Door Camera]\n");

// A V4L2 scenario (Motion-JPEG cameras) with extra header lines, written into a home of its own that
// outlives the harness.
QString scenario(TestEnv &home, const QString &extra = {}, const QString &listing = Listing)
{
    return home.writeScenario(QStringLiteral("v4l2.txt"),
                              QStringLiteral("mjpeg-sizes: 1280x720 640x480\n") + extra, listing);
}

std::unique_ptr<ViewerHarness> harness(const QString &scenarioPath, const QString &documents = {})
{
    auto h =
        std::make_unique<ViewerHarness>(scenarioPath, QSize(1200, 800), documents, QStringLiteral("v4l2"));
    h->container().ffmpeg()->setReconnectDelayScale(0.2);
    return h;
}

bool devicesLoaded(ViewerHarness &h)
{
    const CameraState &state = h.container().cameraNotifier()->state();
    return !state.isLoading && !state.devices.isEmpty();
}

QString snackText(ViewerHarness &h)
{
    QQuickItem *bar = h.item(QStringLiteral("snackBar"));
    QQuickItem *text = h.item(QStringLiteral("snackBarText"));
    return bar && text && bar->isVisible() ? text->property("text").toString() : QString();
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

QQuickItem *inTile(ViewerHarness &h, const QString &id, const QString &name)
{
    QQuickItem *tile = h.item(QStringLiteral("tile_") + id);
    return tile ? tile->findChild<QQuickItem *>(name) : nullptr;
}

void screenshot(ViewerHarness &h, const QString &name)
{
    if (const QString dir = qEnvironmentVariable("CAMLOOM_TEST_SCREENSHOTS"); !dir.isEmpty())
        h.window()->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void click(ViewerHarness &h, QQuickItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(item));
}

} // namespace

class TestFeedback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The tile of a camera that cannot be opened says why, in words, instead of waiting for a picture.
    void aCameraThatCannotStartSaysWhy_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("shown");
        QTest::newRow("busy") << "busy"
                              << "The camera is in use by another program";
        QTest::newRow("permission denied") << "denied"
                                           << "Permission to use the camera was denied";
        QTest::newRow("ffmpeg missing") << "no ffmpeg"
                                        << "FFmpeg is not installed or cannot be run. Install the ffmpeg "
                                           "package with your package manager, for example:\n"
                                           "sudo apt install ffmpeg";
    }

    void aCameraThatCannotStartSaysWhy()
    {
        QFETCH(QString, cause);
        QFETCH(QString, shown);
        TestEnv home;
        const QString extra = cause == QLatin1String("denied")
                                  ? QStringLiteral("open-error: /dev/video0: Permission denied\n")
                                  : QString();
        auto h = harness(scenario(home, extra));
        QVERIFY(h->ready());
        QTRY_VERIFY(devicesLoaded(*h));

        // Another program holds the camera: the fake's device lock, taken from here.
        const QString locks = h->env().home() + QStringLiteral("/.fake-v4l2");
        QDir().mkpath(locks);
        QFile lock(locks + QStringLiteral("/video0.lock"));
        if (cause == QLatin1String("busy")) {
            QVERIFY(lock.open(QIODevice::Append));
            QCOMPARE(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        }
        if (cause == QLatin1String("no ffmpeg"))
            h->env().useNoFFmpeg();

        h->container().cameraNotifier()->setActiveCameras({Camera0});
        QQuickItem *error = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (error = inTile(*h, Camera0, QStringLiteral("captureErrorText"))) && error->isVisible(), 20000);
        QCOMPARE(textOf(error), shown);
        screenshot(*h, QStringLiteral("tile-") + QString(cause).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(!inTile(*h, Camera0, QStringLiteral("startingView"))->isVisible());

        // Once the cause is gone, the next attempt brings the picture and the message goes.
        if (cause == QLatin1String("busy")) {
            ::flock(lock.handle(), LOCK_UN);
            QQuickItem *frame = inTile(*h, Camera0, QStringLiteral("frameView"));
            QTRY_VERIFY_WITH_TIMEOUT(frame->property("hasFrame").toBool(), 30000);
            QTRY_VERIFY(!error->isVisible());
        }
    }

    // Between switching a camera on and its first picture the tile says that it is starting.
    void theTileSaysStartingUntilTheFirstPicture()
    {
        TestEnv home;
        // A driver that never delivers: the camera stays at "starting".
        auto h = harness(scenario(home, QStringLiteral("ignore-term: yes\n")));
        QVERIFY(h->ready());
        QTRY_VERIFY(devicesLoaded(*h));
        h->container().cameraNotifier()->setActiveCameras({Camera0});
        QQuickItem *starting = nullptr;
        QTRY_VERIFY((starting = inTile(*h, Camera0, QStringLiteral("startingView"))) &&
                    starting->isVisible());
        QVERIFY(!inTile(*h, Camera0, QStringLiteral("idleView"))->isVisible());
        QTRY_VERIFY(h->container().ffmpeg()->isCapturing(Camera0));
        QVERIFY(starting->isVisible());
    }

    // A file where the recordings folder should be (the tests run as root, for whom no folder is
    // read-only): recording and snapshot each say that and why.
    void recordingAndSnapshotSayWhyTheyCannotSave_data()
    {
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("recording") << true << "Recording failed: ";
        QTest::newRow("snapshot") << false << "Snapshot could not be saved: ";
    }

    void recordingAndSnapshotSayWhyTheyCannotSave()
    {
        QFETCH(bool, record);
        QFETCH(QString, prefix);
        TestEnv home;
        const QString documents = home.home() + QStringLiteral("/docs");
        QVERIFY(QDir().mkpath(documents + QStringLiteral("/Camloom")));
        QFile inTheWay(documents + QStringLiteral("/Camloom/recordings"));
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();

        auto h = harness(scenario(home), documents);
        QVERIFY(h->ready());
        QTRY_VERIFY(devicesLoaded(*h));
        CameraNotifier *cameras = h->container().cameraNotifier();
        cameras->setActiveCameras({Camera0});
        QTRY_VERIFY(inTile(*h, Camera0, QStringLiteral("frameView")) &&
                    inTile(*h, Camera0, QStringLiteral("frameView"))->property("hasFrame").toBool());
        // Through the keys a user would press on the selected tile.
        h->viewer()->setProperty("selectedCameraId", Camera0);
        QTest::keyClick(h->window(), record ? Qt::Key_R : Qt::Key_S);
        QTRY_VERIFY_WITH_TIMEOUT(!snackText(*h).isEmpty(), 20000);
        QCOMPARE(snackText(*h), prefix + inTheWay.fileName() + QStringLiteral(" is a file, not a folder"));
        QVERIFY(cameras->recordingIds().isEmpty());
    }

    // A saved snapshot and a stopped recording each say where the file went; "Show in folder" opens its
    // folder through the app's URL launcher.
    void savedFilesConfirmAndShowTheirFolder()
    {
        TestEnv home;
        auto h = harness(scenario(home));
        QVERIFY(h->ready());
        QTRY_VERIFY(devicesLoaded(*h));
        CameraNotifier *cameras = h->container().cameraNotifier();
        cameras->setActiveCameras({Camera0});
        QTRY_VERIFY(inTile(*h, Camera0, QStringLiteral("frameView")) &&
                    inTile(*h, Camera0, QStringLiteral("frameView"))->property("hasFrame").toBool());
        const QString folder = cameras->recordingDirectory();
        QVERIFY(!folder.isEmpty());
        h->viewer()->setProperty("selectedCameraId", Camera0);

        QTest::keyClick(h->window(), Qt::Key_S);
        QTRY_VERIFY_WITH_TIMEOUT(snackText(*h).startsWith(QStringLiteral("Snapshot saved: ")), 20000);
        const QString snapshot = snackText(*h).mid(16);
        QVERIFY(QFileInfo(snapshot).size() > 0);
        QCOMPARE(QFileInfo(snapshot).absolutePath(), folder);
        QCOMPARE(ViewHelpers::clipboardText(), snapshot);
        QQuickItem *action = h->item(QStringLiteral("snackBarAction"));
        QVERIFY(action && action->isVisible());
        QCOMPARE(textOf(action), QStringLiteral("Show in folder"));
        click(*h, action);
        QCOMPARE(h->opened(), QList<QUrl>{QUrl::fromLocalFile(folder)});

        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingIds().contains(Camera0), 20000);
        // Two seconds of it, so the file's own length (from its first picture, which comes a moment after
        // the clock starts) has whole seconds to show.
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingDurations().value(Camera0).toLongLong() >= 2, 20000);
        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(snackText(*h).startsWith(QStringLiteral("Recording saved (")), 20000);
        const QRegularExpression saved(
            QStringLiteral("^Recording saved \\((\\d\\d):(\\d\\d)\\): (.+\\.mp4)$"));
        const QRegularExpressionMatch match = saved.match(snackText(*h));
        QVERIFY2(match.hasMatch(), qPrintable(snackText(*h)));
        // The file's own length in whole seconds (as ffprobe reads it, give or take its rounding), not the
        // time the recording ran.
        const int shown = match.captured(1).toInt() * 60 + match.captured(2).toInt();
        const double probed = test::mp4Duration(match.captured(3));
        QVERIFY2(shown >= 1 && probed > shown - 0.05 && probed < shown + 1.05,
                 qPrintable(QStringLiteral("shown %1 s, file %2 s").arg(shown).arg(probed)));
        QCOMPARE(QFileInfo(match.captured(3)).absolutePath(), folder);
        click(*h, h->item(QStringLiteral("snackBarAction")));
        QCOMPARE(h->opened().size(), 2);
        QCOMPARE(h->opened().last(), QUrl::fromLocalFile(folder));
    }

    // An empty grid says why and offers what helps: how to get ffmpeg, a rescan, or the cameras.
    void theEmptyGridSaysWhyAndOffersAWayOut()
    {
        TestEnv home;
        auto h = harness(scenario(home));
        QVERIFY(h->ready());
        QTRY_VERIFY(devicesLoaded(*h));
        CameraNotifier *cameras = h->container().cameraNotifier();
        QQuickItem *title = h->item(QStringLiteral("emptyTitle"));
        QVERIFY(title);

        // Cameras, none on: one button opens the Camera tab, the other switches them all on.
        QCOMPARE(textOf(title), QStringLiteral("No cameras active"));
        QCOMPARE(textOf(h->item(QStringLiteral("emptyHint"))),
                 QStringLiteral("Open Settings to select cameras"));
        screenshot(*h, QStringLiteral("empty-none-active"));
        click(*h, h->item(QStringLiteral("chooseCamerasButton")));
        QTRY_VERIFY(h->viewer()->property("showSettings").toBool());
        QQuickItem *panel = h->item(QStringLiteral("settingsPanel"))->property("item").value<QQuickItem *>();
        QCOMPARE(panel->property("selectedTab").toInt(), 0);
        QTest::keyClick(h->window(), Qt::Key_Escape);
        QTRY_VERIFY(!h->viewer()->property("showSettings").toBool());
        click(*h, h->item(QStringLiteral("showAllCamerasButton")));
        QCOMPARE(cameras->activeCameraIds(), (QStringList{Camera0, QStringLiteral("ffmpeg_2")}));
        QTRY_VERIFY(!h->item(QStringLiteral("emptyState"))->isVisible());

        // No camera found: a rescan, which finds the one plugged in meanwhile.
        cameras->setActiveCameras({});
        const QString empty =
            scenario(home, {}, QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"));
        h->env().useFakeFFmpeg(empty);
        cameras->requestLoadDevices();
        QTRY_COMPARE(textOf(title), QStringLiteral("No cameras found"));
        QCOMPARE(textOf(h->item(QStringLiteral("emptyHint"))),
                 QStringLiteral("Connect a camera, then press Rescan."));
        screenshot(*h, QStringLiteral("empty-no-cameras"));
        h->env().useFakeFFmpeg(scenario(home));
        click(*h, h->item(QStringLiteral("emptyRescanButton")));
        QTRY_COMPARE(textOf(title), QStringLiteral("No cameras active"));

        // No ffmpeg: says so and how to install it here.
        h->env().useNoFFmpeg();
        cameras->requestLoadDevices();
        QTRY_COMPARE(textOf(title), QStringLiteral("FFmpeg is not installed"));
        QVERIFY(textOf(h->item(QStringLiteral("installHint"))).startsWith(ViewHelpers::ffmpegInstallHint()));
        QVERIFY(h->item(QStringLiteral("emptyRescanButton"))->isVisible());
        screenshot(*h, QStringLiteral("empty-no-ffmpeg"));
        // The placeholder row stays in the Camera tab's list.
        QCOMPARE(cameras->state().devices.size(), 1);
        QCOMPARE(cameras->state().devices.first().id, CameraDevice::NoFFmpegId);
    }
};

QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
