/*
 * Drives the viewer with synthetic mouse, key and window events, and reads the outcome back from
 * item properties, notifier state, the log and grabbed pixels. Each test that needs the app builds
 * its own ViewerHarness. The camera tests then keep one order: wait until the devices are listed,
 * set the active camera ids, and work with the tiles whose object names carry those ids. Changes
 * that arrive through the event loop are polled with the QTRY_ macros; a plain check stands where
 * the change is immediate or an earlier wait covers it.
 */
#include "appearance/tesseltheme.h"
#include "appearance/themenotifier.h"
#include "camera/cameranotifier.h"
#include "camera/ffmpegcameraservice.h"
#include "items/viewhelpers.h"
#include "log/loggingservice.h"
#include "settings/viewernotifier.h"
#include "sharing/streamnotifier.h"
#include "viewerharness.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <csignal>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

// Meant to be polled. Both halves matter: an empty list may just mean that no scan has finished,
// and a filled one may belong to a scan still running.
bool devicesLoaded(ViewerHarness &h)
{
    const CameraState &state = h.container().cameraNotifier()->state();
    return !state.isLoading && !state.devices.isEmpty();
}

// Matches whole messages, not parts of them, and counts from the log's first entry, so a test
// needs either a fresh harness or a count taken beforehand to compare with.
int logCount(ViewerHarness &h, const QString &text)
{
    int n = 0;
    for (const LogEntry &e : h.container().logging()->entries())
        n += e.message == text ? 1 : 0;
    return n;
}

// A null item or an unknown property gives an invalid QVariant, which reads as false, 0 or an
// empty string, so a poll can go on where a direct call would dereference null.
QVariant prop(QQuickItem *item, const char *name)
{
    return item ? item->property(name) : QVariant();
}

// Depth-first search for an item whose text equals the given one exactly. An item's isVisible()
// already takes its ancestors into account, so a hidden item ends the search of its whole subtree.
// The root must not be null.
bool showsText(QQuickItem *root, const QString &text)
{
    if (!root->isVisible())
        return false;
    if (root->property("text").toString() == text)
        return true;
    for (QQuickItem *child : root->childItems()) {
        if (showsText(child, text))
            return true;
    }
    return false;
}

// Goes through the window at the button's present centre, so the click takes the same path as a
// user's and the button has to be on screen.
void clickRotateRight(ViewerHarness &h)
{
    QQuickItem *button = h.item(QStringLiteral("rotateRightButton"));
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(button));
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data only fills the rows for the slot it
// is named after. The class has no fields, so tests share nothing through it.
class TestViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on either side of two limits. The bars swap between 839 and 840. The panel
    // widths fit the smaller of 340 and 85 % of the width: 399 * 0.85 = 339.15, while 400 * 0.85
    // is exactly 340.
    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("topBar");
        QTest::addColumn<double>("panelWidth");
        QTest::newRow("839 is narrow") << 839 << false << 340.0;
        QTest::newRow("840 is wide") << 840 << true << 340.0;
        QTest::newRow("399 narrows the panel") << 399 << false << 339.15;
        QTest::newRow("400 keeps 340") << 400 << false << 340.0;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, topBar);
        QFETCH(double, panelWidth);
        ViewerHarness h;
        QVERIFY(h.ready());
        // The window's own minimum does not apply to the screen item, which is what the rule reads.
        QQmlProperty::write(h.viewer(), QStringLiteral("anchors.fill"),
                            QVariant::fromValue<QQuickItem *>(nullptr));
        // Works only with the fill anchor cleared, since an anchored item takes its width from the
        // anchor. Bindings on the width run again within this call, so the checks below need no
        // polling.
        h.viewer()->setWidth(width);
        QCOMPARE(h.item(QStringLiteral("topBar"))->isVisible(), topBar);
        QCOMPARE(h.item(QStringLiteral("bottomBar"))->isVisible(), !topBar);
        QCOMPARE(prop(h.viewer(), "panelWidth").toDouble(), panelWidth);
    }

    void topBarHidesAfterTheDelayAndReturnsOnMovement()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        // Set before the pointer moves, so that a countdown started by the move already uses the
        // short delay.
        h.viewer()->setProperty("hideDelay", 150);
        QTest::mouseMove(h.window(), QPoint(600, 400));
        QTRY_COMPARE(prop(h.viewer(), "showControls").toBool(), false);
        // Polled apart from the flag, because the bar may still be sliding when the flag has
        // already changed.
        QTRY_COMPARE(h.item(QStringLiteral("topBar"))->y(), -56.0);
        // Another point than the last one, so that the pointer really moves.
        QTest::mouseMove(h.window(), QPoint(610, 410));
        QTRY_COMPARE(prop(h.viewer(), "showControls").toBool(), true);
    }

    void escapeClosesThePanelOnce()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        QQuickItem *settings = h.item(QStringLiteral("settingsButton"));
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(settings));
        QTRY_VERIFY(prop(h.viewer(), "showSettings").toBool());
        // The top bar narrows by the panel width.
        QTRY_COMPARE(h.item(QStringLiteral("topBar"))->width(), 1200.0 - 340.0);
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QVERIFY(!prop(h.viewer(), "showSettings").toBool());
        // With the panel already closed, a second Escape must leave it so; a handler that merely
        // toggled the panel would open it again here.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QVERIFY(!prop(h.viewer(), "showSettings").toBool());
    }

    void holdingFTogglesFullScreenOnce()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        // Events are built by hand because QTest's key functions cannot set the auto-repeat flag,
        // which is what tells a held key from repeated presses.
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent event(type, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"), repeat);
            QGuiApplication::sendEvent(h.window(), &event);
        };
        send(QEvent::KeyPress, false);
        // Stands for the key being held. If repeats counted, the one real press and these five
        // would switch the mode six times.
        for (int i = 0; i < 5; ++i)
            send(QEvent::KeyPress, true);
        send(QEvent::KeyRelease, false);
        QTRY_COMPARE(logCount(h, QStringLiteral("Fullscreen: true")), 1);
        // Leaves time for a late second switch to reach the log. The sum below would show it, as
        // switching back logs the "false" message.
        QTest::qWait(200);
        QCOMPARE(logCount(h, QStringLiteral("Fullscreen: true")) +
                     logCount(h, QStringLiteral("Fullscreen: false")),
                 1);
    }

    void tapSelectsAndDoubleTapShowsOnlyThatCamera()
    {
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QTRY_VERIFY(devicesLoaded(h));
        cameras->setActiveCameras(
            {QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_2")});
        QQuickItem *a = nullptr;
        QQuickItem *b = nullptr;
        // Tiles appear some time after the ids are set, so each poll looks both up afresh.
        QTRY_VERIFY((a = h.item(QStringLiteral("tile_ffmpeg_0"))) &&
                    (b = h.item(QStringLiteral("tile_ffmpeg_1"))));

        QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(a));
        QTRY_COMPARE(prop(h.viewer(), "selectedCameraId").toString(), QStringLiteral("ffmpeg_0"));
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(b));
        QTRY_COMPARE(prop(h.viewer(), "selectedCameraId").toString(), QStringLiteral("ffmpeg_1"));
        // The LAN share offers the selected camera first.
        QCOMPARE(h.container().streamNotifier()->preferredCameraId(), QStringLiteral("ffmpeg_1"));

        QTest::mouseDClick(h.window(), Qt::LeftButton, {}, h.centreOf(b));
        QTRY_COMPARE(cameras->activeCameraIds(), QStringList{QStringLiteral("ffmpeg_1")});
        // Again on the only camera: a rescan, and still only that camera.
        const int scans = logCount(h, QStringLiteral("Enumerating camera devices..."));
        // Looked up again because the tile may have been rebuilt when the list of cameras changed.
        QTRY_VERIFY((b = h.item(QStringLiteral("tile_ffmpeg_1"))));
        // Waits until the tile has grown to nearly the whole 1200 px window; a centre taken
        // earlier could belong to the old layout.
        QTRY_VERIFY(b->width() > 1000);
        QTest::mouseDClick(h.window(), Qt::LeftButton, {}, h.centreOf(b));
        // Compared with the count taken just before, since the scan at start-up is in the log too.
        QTRY_COMPARE(logCount(h, QStringLiteral("Enumerating camera devices...")), scans + 1);
        QCOMPARE(cameras->activeCameraIds(), QStringList{QStringLiteral("ffmpeg_1")});
    }

    void longPressDragSwapsTwoCameras()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QTRY_VERIFY(devicesLoaded(h));
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
        QQuickItem *a = nullptr;
        QQuickItem *b = nullptr;
        QTRY_VERIFY((a = h.item(QStringLiteral("tile_ffmpeg_0"))) &&
                    (b = h.item(QStringLiteral("tile_ffmpeg_1"))));
        const QPoint from = h.centreOf(a);
        const QPoint to = h.centreOf(b);

        QQuickItem *preview = h.item(QStringLiteral("dragPreview"));
        QVERIFY(preview);
        QTest::mousePress(h.window(), Qt::LeftButton, {}, from);
        // The button stays down without moving until the long press is recognised; only then does
        // the movement count as a drag.
        QTRY_VERIFY(preview->property("active").toBool());
        // Ten moves give the drag a path rather than one jump. Each point is worked out from the
        // start, so rounding does not add up, and i = 10 lands exactly on the target.
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(h.window(), from + (to - from) * i / 10);
        QTest::mouseRelease(h.window(), Qt::LeftButton, {}, to);
        QTRY_COMPARE(cameras->activeCameraIds(),
                     (QStringList{QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_0")}));
        // The tiles moved with their cameras rather than being rebuilt.
        QCOMPARE(h.item(QStringLiteral("tile_ffmpeg_0")), a);

        // A drop back onto itself changes nothing.
        const QPoint self = h.centreOf(a);
        // The position was read after the swap: this tile now sits in the second place, and the
        // press has to land there.
        QTest::mousePress(h.window(), Qt::LeftButton, {}, self);
        QTRY_VERIFY(preview->property("active").toBool());
        // Five pixels from the centre is still well inside the same tile, so the drop target is
        // the tile being dragged.
        QTest::mouseMove(h.window(), self + QPoint(5, 5));
        QTest::mouseRelease(h.window(), Qt::LeftButton, {}, self + QPoint(5, 5));
        QTRY_VERIFY(!preview->property("active").toBool()); // the drop has been handled
        QCOMPARE(cameras->activeCameraIds(),
                 (QStringList{QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_0")}));
    }

    void missingDeviceGetsAPlaceholderAndNoActions()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QTRY_VERIFY(devicesLoaded(h));
        // The second id is in the active list but not among the scenario's devices, and it must
        // still get a tile.
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_7")});
        QQuickItem *missing = nullptr;
        QTRY_VERIFY((missing = h.item(QStringLiteral("tile_ffmpeg_7"))));
        // Each tile carries its own action row; a search from the window does not reach into the grid's
        // delegates, so the search starts at the tile.
        QQuickItem *present = h.item(QStringLiteral("tile_ffmpeg_0"));
        QQuickItem *missingActions = missing->findChild<QQuickItem *>(QStringLiteral("actionRow"));
        QQuickItem *presentActions = present->findChild<QQuickItem *>(QStringLiteral("actionRow"));
        QVERIFY(missingActions && presentActions);
        QTest::mouseMove(h.window(), h.centreOf(present));
        // Shows that hovering does bring up the actions; without this, their absence on the
        // missing tile would prove nothing.
        QTRY_VERIFY(presentActions->isVisible());
        // Once the present tile's actions go, the pointer's move onto the missing tile has been handled.
        QTest::mouseMove(h.window(), h.centreOf(missing));
        QTRY_VERIFY(!presentActions->isVisible());
        QVERIFY(!missingActions->isVisible());
        QVERIFY(showsText(missing, QStringLiteral("Device not found: ffmpeg_7")));
    }

    void tilesShowLiveVideoAndTurnWithTheGlobalRotation()
    {
        // A camera that sends the same asymmetric picture over and over (left red, right blue, white top
        // band), so orientation can be read off the screen.
        QTemporaryDir dir;
        QImage picture(1280, 720, QImage::Format_RGB32);
        QPainter p(&picture);
        p.fillRect(0, 0, 640, 720, Qt::red);
        p.fillRect(640, 0, 640, 720, Qt::blue);
        p.fillRect(0, 0, 1280, 120, Qt::white);
        p.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG", 90);
        QFile stream(dir.filePath(QStringLiteral("still.mjpeg")));
        QVERIFY(stream.open(QIODevice::WriteOnly));
        // Whole JPEGs written one after another make up the motion JPEG stream that the scenario
        // plays.
        for (int i = 0; i < 30; ++i)
            stream.write(jpeg);
        stream.close();

        camloom::test::TestEnv scenarioHome;
        const QString scenario = scenarioHome.writeScenario(
            QStringLiteral("still.txt"), QStringLiteral("preencoded: ") + stream.fileName(),
            QStringLiteral("AVFoundation video devices:\n[0] Still Camera\n"));
        // 1000 * 9 / 16 is 562.5, so the window has nearly the picture's own shape and the upright
        // picture leaves hardly any border.
        ViewerHarness h(scenario, QSize(1000, 562));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        h.container().cameraNotifier()->setActiveCameras({QStringLiteral("ffmpeg_0")});
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h.item(QStringLiteral("tile_ffmpeg_0"))));
        const QRectF area = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        // Takes a fresh grab on each call, so polling sees new frames. The arguments are fractions
        // of the tile's area, which was measured once and still holds after the turn, as the
        // picture turns inside the tile.
        auto colourAt = [&](qreal fx, qreal fy) {
            return h.window()->grabWindow().pixelColor(
                QPointF(area.x() + area.width() * fx, area.y() + area.height() * fy).toPoint());
        };
        // The limits are loose because JPEG compression and scaling shift the pure colours a
        // little.
        auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
        auto isBlue = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; };
        // The white band covers the top 120 of 720 rows, a sixth, so 0.6 lies well below it.
        // Across, 0.25 is about column 320, in the red half, and 0.75 about column 960, in the
        // blue.
        QTRY_VERIFY_WITH_TIMEOUT(isRed(colourAt(0.25, 0.6)), 3000);
        QVERIFY(isBlue(colourAt(0.75, 0.6)));

        // A clockwise quarter turn: red on top, blue below.
        clickRotateRight(h);
        // The old left side is now on top and the white band on the right. Fitted into the tile's
        // height, the turned picture is only about 316 px wide (562 * 9 / 16), so 0.5 falls on it
        // and 0.1 on the black beside it.
        QTRY_VERIFY(isRed(colourAt(0.5, 0.35)));
        QVERIFY(isBlue(colourAt(0.5, 0.65)));
        QVERIFY(colourAt(0.1, 0.5) == QColor(Qt::black));
    }

    // The capture's process dies: the tile dims its last picture and says so until frames flow again.
    void aTileSaysWhenItsCameraReconnects()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        h.container().cameraNotifier()->setActiveCameras({QStringLiteral("ffmpeg_0")});
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h.item(QStringLiteral("tile_ffmpeg_0"))));
        QQuickItem *frame = h.item(QStringLiteral("frameView"));
        QQuickItem *note = h.item(QStringLiteral("reconnectingNote"));
        QVERIFY(frame && note);
        // A first picture must have arrived, or there would be nothing to dim and the note's
        // absence would say little.
        QTRY_VERIFY(prop(frame, "hasFrame").toBool());
        QVERIFY(!note->isVisible());

        FFmpegCameraService *ffmpeg = h.container().ffmpeg();
        // The id must be positive before it goes to kill(): 0 would signal the test's own process
        // group, and -1 every process it may signal.
        QTRY_VERIFY(ffmpeg->captureProcessId(QStringLiteral("ffmpeg_0")) > 0);
        ::kill(pid_t(ffmpeg->captureProcessId(QStringLiteral("ffmpeg_0"))), SIGKILL);
        QTRY_VERIFY(note->isVisible());
        QVERIFY(frame->opacity() < 0.5);
        // Longer than the usual five seconds, because the capture has to be started again and
        // deliver frames first.
        QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), 10000);
        QCOMPARE(frame->opacity(), 1.0);
    }

    // In the narrow layout "Pin" looks selected exactly while the window is pinned.
    void narrowPinItemShowsThePinState()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        // 700 is below the 840 limit, so the bottom bar that holds this item is shown.
        h.window()->resize(700, 600);
        QQuickItem *pin = h.item(QStringLiteral("navPin"));
        QVERIFY(pin);
        QTRY_VERIFY(pin->isVisible());
        QVERIFY(!prop(pin, "current").toBool());
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(pin));
        QTRY_VERIFY(h.container().viewerNotifier()->pinned());
        QVERIFY(prop(pin, "current").toBool());
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(pin));
        QTRY_VERIFY(!h.container().viewerNotifier()->pinned());
        QVERIFY(!prop(pin, "current").toBool());
    }

    // No video shows through the panel, in any look.
    void thePanelIsOpaque()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        QQuickItem *panel = h.item(QStringLiteral("settingsPanel"))->property("item").value<QQuickItem *>();
        for (const ThemeVariant variant :
             {ThemeVariant::dark, ThemeVariant::light, ThemeVariant::highContrast}) {
            h.container().themeNotifier()->setVariant(variant);
            // Polled because the colour may fade from one look to the next. This shows only that
            // the panel follows the theme; the alpha check after it shows that the theme's colour
            // is itself opaque.
            QTRY_COMPARE(prop(panel, "color").value<QColor>(),
                         h.container().themeNotifier()->state().themeData().extension.surface);
            QCOMPARE(prop(panel, "color").value<QColor>().alpha(), 255);
        }
    }

    // Centring the rows of the grid once fed back into itself.
    void theGridLaysOutWithoutABindingLoop()
    {
        // Has to come before the harness, so that warnings given while the QML loads also fail the
        // test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        CameraNotifier *cameras = h.container().cameraNotifier();
        for (const QStringList &ids : {QStringList{QStringLiteral("ffmpeg_0")},
                                       QStringList{QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")},
                                       QStringList{QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1"),
                                                   QStringLiteral("ffmpeg_2")}}) {
            cameras->setActiveCameras(ids);
            // The last id is the one each round adds, so its tile shows that the new list has
            // reached the grid.
            QTRY_VERIFY(h.item(QStringLiteral("tile_") + ids.last()));
            // The last size must stay 1200x800, as the margin worked out after the loops assumes
            // it.
            for (const QSize size : {QSize(900, 700), QSize(1200, 500), QSize(1200, 800)}) {
                h.window()->resize(size);
                QTRY_COMPARE(h.viewer()->size(), QSizeF(size));
                // Qt Quick positions many items in the polish step, so a loop there gets to warn
                // before the next size is set.
                QVERIFY(QQuickTest::qWaitForPolish(h.window()));
            }
        }
        // Rows that do not fill the height sit in the middle.
        QQuickItem *view = h.item(QStringLiteral("gridView"));
        // Three cameras take two columns and two rows. Each cell is 600 wide and 337.5 high, so
        // the rows need 675 and the 125 left over gives a top margin of 62.5.
        const qreal rows = 2 * (1200.0 / 2) * 9 / 16;
        QCOMPARE(prop(view, "topMargin").toReal(), (800 - rows) / 2);
    }

    void badgeText_data()
    {
        // A QVariant rather than an int, so that a row can pass no value at all, which must read
        // as zero.
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none yet") << QVariant() << "00:00";
        QTest::newRow("59 s") << QVariant(59) << "00:59";
        QTest::newRow("61 s") << QVariant(61) << "01:01";
        // 3725 is 3600 + 2 * 60 + 5. The hour appears only once there is one and has no leading
        // zero, while minutes and seconds keep two digits.
        QTest::newRow("3725 s") << QVariant(3725) << "1:02:05";
    }

    void badgeText()
    {
        QFETCH(QVariant, seconds);
        QFETCH(QString, text);
        QCOMPARE(ViewHelpers::formatDuration(seconds), text);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below for Q_OBJECT to
// link.
QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
