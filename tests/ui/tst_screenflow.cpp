// The viewer screen as a user drives it with the pointer and the keys, in the app's offscreen window:
// the double tap that shows one camera and its undo, the top bar that stays while it is used and takes a
// click even while it is hidden, Enter on a focused control, S and R under the pointer, the arrows in
// one column, and the order in which Esc closes things.

#include "camera/cameranotifier.h"
#include "platform/windowservice.h"
#include "settings/viewernotifier.h"
#include "viewerharness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

const QString Cam0 = QStringLiteral("ffmpeg_0");
const QString Cam1 = QStringLiteral("ffmpeg_1");
const QString Cam2 = QStringLiteral("ffmpeg_2");

bool devicesLoaded(ViewerHarness &h)
{
    const CameraState &state = h.container().cameraNotifier()->state();
    return !state.isLoading && state.devices.size() >= 3;
}

QString snackText(ViewerHarness &h)
{
    QQuickItem *bar = h.item(QStringLiteral("snackBar"));
    QQuickItem *text = h.item(QStringLiteral("snackBarText"));
    return bar && text && bar->isVisible() ? text->property("text").toString() : QString();
}

bool flag(ViewerHarness &h, const char *name)
{
    return h.viewer()->property(name).toBool();
}

// Where a control of the top bar is when the bar is in view, whether or not it is now.
QPoint shownPlace(ViewerHarness &h, QQuickItem *control)
{
    QQuickItem *bar = h.item(QStringLiteral("topBar"));
    const QPointF inBar = control->mapToItem(bar, QPointF(control->width() / 2, control->height() / 2));
    return QPoint(int(bar->x() + inBar.x()), int(inBar.y()));
}

std::unique_ptr<ViewerHarness> threeCameras()
{
    auto h = std::make_unique<ViewerHarness>(QStringLiteral("three-cameras.txt"));
    if (!h->ready())
        return nullptr;
    if (!test::waitUntil([&] { return devicesLoaded(*h); }, 20000))
        return nullptr;
    return h;
}

} // namespace

class TestScreenFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // A double click leaves one camera; "Undo" in the snack bar brings back the same cameras in the same
    // order, not merely the same set.
    void showingOnlyOneCameraCanBeUndone()
    {
        auto h = threeCameras();
        QVERIFY(h);
        CameraNotifier *cameras = h->container().cameraNotifier();
        const QStringList before{Cam2, Cam0, Cam1};
        cameras->setActiveCameras(before);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h->item(QStringLiteral("tile_") + Cam0)));
        QTest::mouseDClick(h->window(), Qt::LeftButton, {}, h->centreOf(tile));
        QTRY_COMPARE(cameras->activeCameraIds(), QStringList{Cam0});
        QTRY_COMPARE(snackText(*h), QStringLiteral("Showing only FaceTime HD Camera"));
        QQuickItem *undo = h->item(QStringLiteral("snackBarAction"));
        QCOMPARE(undo->property("text").toString(), QStringLiteral("Undo"));
        QTest::mouseClick(h->window(), Qt::LeftButton, {}, h->centreOf(undo));
        QTRY_COMPARE(cameras->activeCameraIds(), before);
    }

    // The bar stays while the pointer rests on it; hidden, a click where the gear is reaches the gear;
    // Tab into the hidden bar shows it.
    void theTopBarStaysWhileUsedAndTakesClicksWhenHidden()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        h.viewer()->setProperty("hideDelay", 150);
        QQuickItem *bar = h.item(QStringLiteral("topBar"));
        QQuickItem *pin = h.item(QStringLiteral("pinButton"));
        QQuickItem *gear = h.item(QStringLiteral("settingsButton"));

        QTest::mouseMove(h.window(), h.centreOf(pin));
        QTest::qWait(600);
        QVERIFY(flag(h, "showControls"));
        QCOMPARE(bar->y(), 0.0);

        QTest::mouseMove(h.window(), QPoint(600, 500));
        QTRY_VERIFY(!flag(h, "showControls"));
        QTRY_COMPARE(bar->y(), -56.0);
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, shownPlace(h, gear));
        QTRY_VERIFY(flag(h, "showSettings"));
        QVERIFY(flag(h, "showControls"));

        // Closed again and hidden: the keyboard brings the bar back.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QVERIFY(!flag(h, "showSettings"));
        QTest::mouseMove(h.window(), QPoint(600, 520));
        QTRY_VERIFY(!flag(h, "showControls"));
        h.viewer()->forceActiveFocus();
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QCOMPARE(h.window()->activeFocusItem(), pin);
        QTRY_VERIFY(flag(h, "showControls"));
        // And it stays while a control of it has the focus.
        QTest::qWait(600);
        QVERIFY(flag(h, "showControls"));
    }

    // Enter activates the focused control (the gear opens the panel); it expands a camera only when the
    // grid has the focus.
    void enterActivatesTheFocusedControl()
    {
        auto h = threeCameras();
        QVERIFY(h);
        CameraNotifier *cameras = h->container().cameraNotifier();
        cameras->setActiveCameras({Cam0, Cam1});
        QTRY_VERIFY(h->item(QStringLiteral("tile_") + Cam1));
        h->viewer()->setProperty("selectedCameraId", Cam1);
        h->item(QStringLiteral("settingsButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h->window(), Qt::Key_Return);
        QTRY_VERIFY(flag(*h, "showSettings"));
        QCOMPARE(cameras->expandedCameraId(), QString());

        // Closed, the focus is back on the gear; a tap on a tile gives the keys back to the grid.
        QTest::keyClick(h->window(), Qt::Key_Escape);
        QVERIFY(!flag(*h, "showSettings"));
        QTest::mouseClick(h->window(), Qt::LeftButton, {},
                          h->centreOf(h->item(QStringLiteral("tile_") + Cam1)));
        QTest::keyClick(h->window(), Qt::Key_Return);
        QTRY_COMPARE(cameras->expandedCameraId(), Cam1);
        QVERIFY(!flag(*h, "showSettings"));
    }

    // With no tile selected, S acts on the tile under the pointer, as its tooltip promises.
    void snapshotKeyActsOnTheTileUnderThePointer()
    {
        auto h = threeCameras();
        QVERIFY(h);
        CameraNotifier *cameras = h->container().cameraNotifier();
        cameras->setActiveCameras({Cam0, Cam1});
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h->item(QStringLiteral("tile_") + Cam1)));
        QQuickItem *frame = tile->findChild<QQuickItem *>(QStringLiteral("frameView"));
        QTRY_VERIFY_WITH_TIMEOUT(frame->property("hasFrame").toBool(), 20000);
        QCOMPARE(h->viewer()->property("selectedCameraId").toString(), QString());
        // Moved onto it (a move to where the pointer already is would not count as one).
        QTest::mouseMove(h->window(), QPoint(5, 700));
        QTest::mouseMove(h->window(), h->centreOf(tile));
        QSignalSpy snapshots(cameras, &CameraNotifier::snapshotTaken);
        QTest::keyClick(h->window(), Qt::Key_S);
        QVERIFY(snapshots.wait(30000));
        QCOMPARE(snapshots.first().at(0).toString(), Cam1);
    }

    // In one column the arrows bring the tile they select into view.
    void arrowsScrollToTheSelectedTileInOneColumn()
    {
        auto h = threeCameras();
        QVERIFY(h);
        CameraNotifier *cameras = h->container().cameraNotifier();
        cameras->setGridLayout(CameraState::GridLayout::Grid1x1);
        cameras->setActiveCameras({Cam0, Cam1, Cam2});
        QTRY_VERIFY(h->item(QStringLiteral("tile_") + Cam0));
        QQuickItem *grid = h->item(QStringLiteral("cameraGrid"));
        const QRectF area(0, 0, grid->width(), grid->height());
        for (const QString &expected : {Cam0, Cam1, Cam2}) {
            QTest::keyClick(h->window(), Qt::Key_Down);
            QCOMPARE(h->viewer()->property("selectedCameraId").toString(), expected);
            QQuickItem *tile = nullptr;
            QTRY_VERIFY((tile = h->item(QStringLiteral("tile_") + expected)));
            QTRY_VERIFY2(
                area.contains(tile->mapRectToItem(grid, QRectF(0, 0, tile->width(), tile->height()))),
                qPrintable(expected));
        }
    }

    // Esc closes what lies on top first: the panel, then the camera shown alone, then full screen.
    void escapeClosesInOrder_data()
    {
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("panel, camera alone, full screen") << true << true << true;
        QTest::newRow("panel over full screen") << true << false << true;
        QTest::newRow("panel over a camera alone") << true << true << false;
        QTest::newRow("camera alone in full screen") << false << true << true;
        QTest::newRow("full screen only") << false << false << true;
    }

    void escapeClosesInOrder()
    {
        QFETCH(bool, panel);
        QFETCH(bool, expanded);
        QFETCH(bool, fullScreen);
        auto h = threeCameras();
        QVERIFY(h);
        CameraNotifier *cameras = h->container().cameraNotifier();
        ViewerNotifier *viewer = h->container().viewerNotifier();
        cameras->setActiveCameras({Cam0, Cam1});
        if (expanded)
            cameras->toggleExpanded(Cam0);
        if (fullScreen) {
            QTest::keyClick(h->window(), Qt::Key_F);
            QTRY_VERIFY(viewer->fullscreen());
        }
        if (panel)
            h->viewer()->setProperty("showSettings", true);
        auto state = [&] {
            return QList<bool>{flag(*h, "showSettings"), !cameras->expandedCameraId().isEmpty(),
                               viewer->fullscreen()};
        };
        QList<bool> open{panel, expanded, fullScreen};
        QCOMPARE(state(), open);
        for (int step = 0; step < 3; ++step) {
            const qsizetype top = open.indexOf(true);
            if (top < 0)
                break;
            QTest::keyClick(h->window(), Qt::Key_Escape);
            open[top] = false;
            QTRY_COMPARE(state(), open);
        }
    }

    // The window manager can leave full screen by itself: the next F goes back to it, and a window
    // that was maximised comes back maximised.
    void fullScreenFollowsTheWindow()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        ViewerNotifier *viewer = h.container().viewerNotifier();
        QQuickWindow *window = h.window();
        // Shown by the window service first: showing a window makes it a normal one.
        QTRY_VERIFY(h.container().windowService()->isInitialized());
        QTest::qWait(100); // the show queued at its end
        QTest::keyClick(window, Qt::Key_F);
        QTRY_VERIFY(viewer->fullscreen());
        window->showNormal(); // as the window manager's own key would
        QTRY_VERIFY(!viewer->fullscreen());
        QTest::keyClick(window, Qt::Key_F);
        QTRY_VERIFY(viewer->fullscreen());
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowFullScreen));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!viewer->fullscreen());

        window->showMaximized();
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowMaximized));
        QTest::keyClick(window, Qt::Key_F);
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowFullScreen));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!viewer->fullscreen());
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowMaximized));
    }
};

QTEST_MAIN(TestScreenFlow)
#include "tst_screenflow.moc"
