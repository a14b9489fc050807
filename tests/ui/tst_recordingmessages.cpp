// What a recording says when it ends in the app's window, on V4L2 cameras of the fake ffmpeg: the file's
// own length and when the camera stopped sending; at once, why a camera without a picture cannot be
// recorded; a missing ffmpeg in words with the way to install it; a folder that cannot take the file
// named, with a way to choose another.

#include "camera/cameranotifier.h"
#include "camera/ffmpegcameraservice.h"
#include "viewerharness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::ViewerHarness;

namespace {

const QString Camera0 = QStringLiteral("ffmpeg_0");
const QString Listing = QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                       "  * /dev/video0 [Desk Camera]\n"
                                       "    /dev/video2 [Door Camera]\n");
const QString Header = QStringLiteral("mjpeg-sizes: 1280x720 640x480\n");

std::unique_ptr<ViewerHarness> harness(TestEnv &home, const QString &documents = {})
{
    const QString scenario = home.writeScenario(QStringLiteral("v4l2.txt"), Header, Listing);
    auto h = std::make_unique<ViewerHarness>(scenario, QSize(1200, 800), documents, QStringLiteral("v4l2"));
    h->container().ffmpeg()->setReconnectDelayScale(0.2);
    return h;
}

QString snackText(ViewerHarness &h)
{
    QQuickItem *bar = h.item(QStringLiteral("snackBar"));
    QQuickItem *text = h.item(QStringLiteral("snackBarText"));
    return bar && text && bar->isVisible() ? text->property("text").toString() : QString();
}

// The camera on, showing pictures, and selected, so R and S act on it.
bool showing(ViewerHarness &h)
{
    if (!h.ready())
        return false;
    CameraNotifier *cameras = h.container().cameraNotifier();
    if (!test::waitUntil([&] { return !cameras->state().isLoading && !cameras->cameraIds().isEmpty(); },
                         20000))
        return false;
    cameras->setActiveCameras({Camera0});
    const bool live = test::waitUntil(
        [&] {
            QQuickItem *tile = h.item(QStringLiteral("tile_") + Camera0);
            QQuickItem *frame = tile ? tile->findChild<QQuickItem *>(QStringLiteral("frameView")) : nullptr;
            return frame && frame->property("hasFrame").toBool();
        },
        20000);
    h.viewer()->setProperty("selectedCameraId", Camera0);
    return live;
}

} // namespace

class TestRecordingMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The camera goes away two seconds in and the user stops the recording later: the message gives the
    // file's length, not the time the recording ran, and says when the camera stopped sending.
    void aCameraLostMidwaySaysSoWithTheFilesLength()
    {
        TestEnv home;
        auto h = harness(home);
        QVERIFY(showing(*h));
        CameraNotifier *cameras = h->container().cameraNotifier();
        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingIds().contains(Camera0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingDurations().value(Camera0).toLongLong() >= 2, 20000);

        // Unplugged: the capture dies and every new open fails.
        home.writeScenario(QStringLiteral("v4l2.txt"),
                           Header + QStringLiteral("open-error: /dev/video0: No such device\n"), Listing);
        const QDateTime started = *h->container().ffmpeg()->recordingStartTime(Camera0);
        ::kill(pid_t(h->container().ffmpeg()->captureProcessId(Camera0)), SIGKILL);
        const qint64 droppedAt = started.secsTo(QDateTime::currentDateTime());
        QTRY_VERIFY_WITH_TIMEOUT(cameras->reconnectingIds().contains(Camera0), 20000);
        QTest::qWait(3500);
        QTest::keyClick(h->window(), Qt::Key_R);

        QTRY_VERIFY_WITH_TIMEOUT(snackText(*h).startsWith(QStringLiteral("Recording saved (")), 20000);
        static const QRegularExpression saved(QStringLiteral(
            "^Recording saved \\(00:(\\d\\d)\\): (.+\\.mp4); the camera stopped sending after 00:(\\d\\d)$"));
        const QRegularExpressionMatch match = saved.match(snackText(*h));
        QVERIFY2(match.hasMatch(), qPrintable(snackText(*h)));
        const int length = match.captured(1).toInt();
        const int stopped = match.captured(3).toInt();
        const double probed = test::mp4Duration(match.captured(2));
        QVERIFY2(qAbs(probed - length) < 1.0, qPrintable(QString::number(probed)));
        QVERIFY2(length <= droppedAt + 1 && stopped <= droppedAt + 1 && stopped >= 1,
                 qPrintable(QStringLiteral("length %1, stopped %2, dropped at %3")
                                .arg(length)
                                .arg(stopped)
                                .arg(droppedAt)));

        // Now the tile says the camera has no picture: recording it fails at once with the tile's reason.
        QQuickItem *tile = h->item(QStringLiteral("tile_") + Camera0);
        const QString reason =
            tile->findChild<QQuickItem *>(QStringLiteral("captureErrorText"))->property("text").toString();
        QVERIFY(!reason.isEmpty());
        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_COMPARE(snackText(*h), QStringLiteral("Recording failed: ") + reason);
        QVERIFY(cameras->recordingIds().isEmpty());
    }

    // Without ffmpeg a recording says so, with how to install it; the listing's stand-in for ffmpeg is no
    // camera to switch on.
    void aMissingFFmpegIsSaidInWords()
    {
        TestEnv home;
        auto h = harness(home);
        QVERIFY(showing(*h));
        CameraNotifier *cameras = h->container().cameraNotifier();
        h->env().useNoFFmpeg();
        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(!snackText(*h).isEmpty(), 20000);
        QCOMPARE(snackText(*h), QStringLiteral("Recording failed: FFmpeg is not installed or cannot be run. "
                                               "Install the ffmpeg package with your package manager, for "
                                               "example:\nsudo apt install ffmpeg"));

        cameras->setActiveCameras({});
        cameras->requestLoadDevices();
        QTRY_VERIFY_WITH_TIMEOUT(cameras->ffmpegMissing() && !cameras->isLoading(), 20000);
        h->viewer()->setProperty("showSettings", true);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = h->item(QStringLiteral("deviceRow_placeholder_no_ffmpeg"))) && row->isVisible());
        QVERIFY(!h->item(QStringLiteral("deviceCheck_placeholder_no_ffmpeg"))->isVisible());
        QTest::mouseClick(h->window(), Qt::LeftButton, {}, h->centreOf(row));
        QTest::qWait(100);
        QCOMPARE(cameras->activeCameraIds(), QStringList());
    }

    // A recordings folder that cannot be made says which folder and offers to choose another; the chosen
    // folder takes the next recording.
    void aFolderThatCannotBeWrittenOffersAnother()
    {
        TestEnv home;
        // A file where the folder should be: the tests run as root, for whom no folder is read-only.
        const QString documents = home.home() + QStringLiteral("/docs");
        QVERIFY(QDir().mkpath(documents + QStringLiteral("/Camloom")));
        QFile inTheWay(documents + QStringLiteral("/Camloom/recordings"));
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        auto h = harness(home, documents);
        QVERIFY(showing(*h));
        CameraNotifier *cameras = h->container().cameraNotifier();

        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(!snackText(*h).isEmpty(), 20000);
        QCOMPARE(snackText(*h), QStringLiteral("Recording failed: ") + inTheWay.fileName() +
                                    QStringLiteral(" is a file, not a folder"));
        QQuickItem *action = h->item(QStringLiteral("snackBarAction"));
        QCOMPARE(action->property("text").toString(), QStringLiteral("Choose folder"));
        QObject *dialog = h->window()->findChild<QObject *>(QStringLiteral("recordingsFolderDialog"));
        QVERIFY(dialog);
        QTest::mouseClick(h->window(), Qt::LeftButton, {}, h->centreOf(action));
        QTRY_VERIFY(dialog->property("visible").toBool());

        const QString chosen = home.home() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(chosen));
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_COMPARE(cameras->recordingDirectory(), chosen);
        QCOMPARE(cameras->recordingFolderProblem(), QString());
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingIds().contains(Camera0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingDurations().value(Camera0).toLongLong() >= 1, 20000);
        QTest::keyClick(h->window(), Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(snackText(*h).startsWith(QStringLiteral("Recording saved (")), 20000);
        QVERIFY2(snackText(*h).contains(chosen + QLatin1Char('/')), qPrintable(snackText(*h)));

        // The Camera tab's folder opens the same chooser.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        h->viewer()->setProperty("showSettings", true);
        QQuickItem *folder = h->item(QStringLiteral("recordingsFolderButton"));
        QTRY_VERIFY(folder && folder->isVisible());
        // Reached with the keyboard, as the panel scrolls it into view then.
        folder->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h->window(), Qt::Key_Space);
        QTRY_VERIFY(dialog->property("visible").toBool());
    }
};

QTEST_MAIN(TestRecordingMessages)
#include "tst_recordingmessages.moc"
