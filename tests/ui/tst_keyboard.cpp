// The app with the keyboard alone, in its offscreen window: Tab reaches every control in reading order and
// each one draws a focus ring that stands out from the panel in the dark, light and high-contrast look;
// Esc, the arrows, Enter, S and R do what they say in the tooltips.

#include "appearance/contrast.h"
#include "appearance/tesseltheme.h"
#include "appearance/themefamily.h"
#include "appearance/themenotifier.h"
#include "camera/cameranotifier.h"
#include "camera/ffmpegcameraservice.h"
#include "settings/viewernotifier.h"
#include "viewerharness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::ViewerHarness;

namespace {

// The 0, 2 and 4 at the end of the device paths are the numbers in the ids of Cameras, so the two
// lists have to change together.
const QString Listing = QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                       "  * /dev/video0 [Desk Camera]\n"
                                       "    /dev/video2 [Door Camera]\n"
                                       "    /dev/video4 [Yard Camera]\n");
// Kept in the order the tiles are expected in: with two columns, the first two ids share the top
// row and the third starts the second row. The arrow key test depends on these places.
const QStringList Cameras{QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_2"), QStringLiteral("ffmpeg_4")};

// The scenario file is written through the given TestEnv and the harness is handed its path, so
// the TestEnv should outlive the harness. The window width of 1200 is also used in the test that
// waits for the settings panel's final position.
std::unique_ptr<ViewerHarness> harness(TestEnv &home)
{
    const QString scenario = home.writeScenario(QStringLiteral("v4l2.txt"),
                                                QStringLiteral("mjpeg-sizes: 1280x720 640x480\n"), Listing);
    return std::make_unique<ViewerHarness>(scenario, QSize(1200, 800), QString(), QStringLiteral("v4l2"));
}

// Walks up the visual parents starting with the item itself, so an item counts as inside itself. A
// null item or a null ancestor gives false, because the loop ends before null is compared.
bool inside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *up = item; up; up = up->parentItem()) {
        if (up == ancestor)
            return true;
    }
    return false;
}

// The result is used directly as pixel coordinates in a window grab, which holds only while one
// scene unit is one pixel of the image.
QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Pixels of the band just around the item (where the ring is drawn) that differ between two grabs.
int changedAround(const QImage &a, const QImage &b, const QRectF &rect)
{
    // The band reaches 6 px outside the item and 4 px into it, so a ring drawn on either side of
    // the edge is counted while changes in the middle are not. A 40x40 item at (100, 100) gives
    // columns 94 to 145 without 104 to 135, that is 52x52 minus 32x32, or 1680 pixels. Clipping is
    // against the first image only, so the second must be at least as large.
    const QRect outer = rect.adjusted(-6, -6, 6, 6).toAlignedRect().intersected(a.rect());
    const QRect inner = rect.adjusted(4, 4, -4, -4).toAlignedRect();
    int changed = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y))
                continue;
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return changed;
}

// Looks at direct QObject children only and matches by class name, which needs no private Qt
// header. Gives null when the control has no such child.
QObject *toolTipOf(QQuickItem *control)
{
    for (QObject *child : control->children()) {
        if (child->inherits("QQuickToolTip"))
            return child;
    }
    return nullptr;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_home;
    // Declared after m_home so that it is also destroyed before it if cleanup() has not run.
    std::unique_ptr<ViewerHarness> m_h;

    // The settingsPanel item is a holder: its x tells where the panel stands, while the colour and
    // the selected tab belong to the object in its "item" property. It is looked up again on each
    // call, so no pointer is kept from one harness to the next.
    QQuickItem *panel() const
    {
        return m_h->item(QStringLiteral("settingsPanel"))->property("item").value<QQuickItem *>();
    }

    // Which part of the window a control belongs to, in reading order, and where in that part.
    struct ReadingPlace
    {
        // 0 is the top bar, 1 the camera grid, 2 the rest of the panel (its header), 3 the tab
        // strip, 4 the tab content and 5 anything else. Places compare by part first, then by y,
        // then by x.
        int part = 0;
        qreal y = 0;
        qreal x = 0;
    };
    // The strip and the content are tested before the panel, since a control in either would
    // otherwise be taken for part 2. Their positions are measured in their own coordinates: places
    // are worked out after the walk has ended, and by then moving the focus may have scrolled the
    // strip. The top bar and the strip are single rows, so their y is fixed at 0 and only x
    // decides.
    ReadingPlace placeOf(QQuickItem *item) const
    {
        QQuickItem *content = m_h->item(QStringLiteral("tabContent"));
        QQuickItem *strip = m_h->item(QStringLiteral("tabStrip"));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (inside(item, m_h->item(QStringLiteral("topBar"))))
            return {0, 0, centre.x()};
        if (inside(item, m_h->item(QStringLiteral("cameraGrid"))))
            return {1, centre.y(), centre.x()};
        if (inside(item, strip))
            return {3, 0,
                    item->mapToItem(strip->property("contentItem").value<QQuickItem *>(), QPointF()).x()};
        if (inside(item, content)) {
            const QPointF at = item->mapToItem(content, QPointF(item->width() / 2, item->height() / 2));
            return {4, at.y(), at.x()};
        }
        if (inside(item, panel()))
            return {2, centre.y(), centre.x()};
        return {5, centre.y(), centre.x()};
    }

    // Tabs from the current focus until `stop` says the focus left what is being walked; each control
    // reached is checked for its ring (focused grab against the same place unfocused) and collected.
    QList<QQuickItem *> walk(const std::function<bool(QQuickItem *)> &stop, const QString &look)
    {
        QList<QQuickItem *> reached;
        QQuickWindow *window = m_h->window();
        // The bound keeps a focus chain that never repeats from looping forever. Normally the walk
        // ends earlier: nothing has focus, stop says so, or Tab has come back to a control already
        // reached. The control that ends the walk is not collected.
        for (int press = 0; press < 120; ++press) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            if (!focused || stop(focused) || reached.contains(focused))
                break;
            reached.append(focused);
            // QVERIFY leaves the enclosing function with a plain return, which walk() cannot do
            // because it returns a list. The lambda takes that return, and the check after it ends
            // the loop on a failure.
            [&] {
                QVERIFY(QQuickTest::qWaitForPolish(window));
                const QImage withRing = window->grabWindow();
                // Dropping the focus gives the second grab, the same scene without the ring, so
                // whatever else is drawn around the control cancels out in the comparison.
                focused->setFocus(false);
                QVERIFY(!focused->hasActiveFocus());
                const QImage without = window->grabWindow();
                const QRectF rect = sceneRect(focused);
                const int changed = changedAround(withRing, without, rect);
                // The limit is a quarter of the control's outline: a 100x40 control has an outline
                // of 280 px and must change at least 70 pixels. This leaves room for rounded
                // corners and for ring pixels that happen to match what is behind them.
                QVERIFY2(changed >= int(rect.width() + rect.height()) / 2,
                         qPrintable(QStringLiteral("%1 (%2) draws no focus ring in the %3 look: %4 pixels")
                                        .arg(focused->objectName(),
                                             QString::fromLatin1(focused->metaObject()->className()), look)
                                        .arg(changed)));
                // Saves the second control of a walk, and only when the variable names a
                // directory. Later walks in the same look write to the same file name, so the last
                // one to reach two controls is kept.
                if (const QString dir = qEnvironmentVariable("CAMLOOM_TEST_SCREENSHOTS");
                    !dir.isEmpty() && reached.size() == 2)
                    withRing.save(dir + QStringLiteral("/focus-%1.png").arg(look));
                // The focus was taken away for the second grab; without putting it back, the next
                // Tab would not go on from this control.
                focused->forceActiveFocus(Qt::TabFocusReason);
            }();
            if (QTest::currentTestFailed())
                break;
        }
        return reached;
    }

private Q_SLOTS:
    // Qt Quick Controls needs its style chosen before any QML that uses it is loaded, so this
    // comes before the first harness is made in init().
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // Runs before each test function and each data row, so every one starts with a fresh home and
    // window.
    void init()
    {
        m_home = std::make_unique<TestEnv>();
        m_h = harness(*m_home);
        QVERIFY(m_h->ready());
        // The bar stays in view for the whole walk.
        m_h->container().viewerNotifier()->setAutoHideControls(false);
        QMetaObject::invokeMethod(m_h->viewer(), "startHideTimer");
        m_h->viewer()->setProperty("showControls", true);
        // Both conditions are needed: a list that is not loading but still empty would let a test
        // start with no cameras to show.
        QTRY_VERIFY(!m_h->container().cameraNotifier()->state().isLoading &&
                    !m_h->container().cameraNotifier()->cameraIds().isEmpty());
    }

    void cleanup()
    {
        // The harness goes first because it was set up with a file from the home.
        m_h.reset();
        m_home.reset();
    }

    // In every look the ring's colour stands out by 3:1 from the surface and the window background.
    void theRingStandsOutInEveryTheme()
    {
        for (const ThemeFamily &family : themeFamilies()) {
            for (const ThemeVariant variant :
                 {ThemeVariant::dark, ThemeVariant::light, ThemeVariant::highContrast}) {
                const TesselThemeExtension colors = buildTesselTheme(family, variant, false).extension;
                // The accent and the text colour are the two candidates. If the one picked falls
                // short of 3:1 on either the surface or the background, the check below fails and
                // names the family and the variant's number.
                const QColor ring =
                    Contrast::pickFor({colors.accent, colors.text}, {colors.surface, colors.background}, 3.0);
                QVERIFY2(Contrast::ratio(ring, colors.surface) >= 3.0 &&
                             Contrast::ratio(ring, colors.background) >= 3.0,
                         qPrintable(family.id + QLatin1Char('/') + QString::number(int(variant))));
            }
        }
    }

    // Tab walks the top bar, the empty grid's buttons, the panel's header, its tab strip and each tab's
    // content, in reading order; every control it reaches draws its ring.
    void tabReachesEveryControlInReadingOrderWithARing_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("dark") << int(ThemeVariant::dark);
        QTest::newRow("light") << int(ThemeVariant::light);
        QTest::newRow("high contrast") << int(ThemeVariant::highContrast);
    }

    void tabReachesEveryControlInReadingOrderWithARing()
    {
        QFETCH(int, variant);
        // The tag goes into failure messages and screenshot names, so "high contrast" becomes
        // "high-contrast".
        const QString look =
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        ThemeNotifier *theme = m_h->container().themeNotifier();
        theme->setVariant(ThemeVariant(variant));
        const QColor surface = theme->state().themeData().extension.surface;
        // The walk compares two grabs pixel by pixel, so the new colours have to be in place
        // first; a change still under way would be counted as part of a ring.
        QTRY_COMPARE(panel()->property("color").value<QColor>(), surface);

        m_h->viewer()->setProperty("showSettings", true);
        QQuickItem *flyout = m_h->item(QStringLiteral("settingsPanel"));
        // Waits until the 340 px wide panel stands at x = 860, against the right edge of the 1200
        // px window, so that nothing slides between two grabs.
        QTRY_COMPARE(flyout->x(), 1200.0 - 340.0);
        m_h->viewer()->forceActiveFocus();

        // One round from the screen through everything until the focus comes back around.
        QQuickItem *first = nullptr;
        // The stop function never says yes here, so the round covers whatever Tab can reach until
        // the focus returns to a control it has already visited.
        const QList<QQuickItem *> round = walk(
            [&](QQuickItem *item) {
                if (!first)
                    first = item;
                return false;
            },
            look);
        QVERIFY(!QTest::currentTestFailed());
        QStringList names;
        for (QQuickItem *item : round)
            names << item->objectName();
        // Only presence is checked here, and further controls may appear in the round; the order
        // is checked next, on all of them.
        for (const char *expected : {"pinButton", "fullscreenButton", "rotateLeftButton", "rotateRightButton",
                                     "aspect16:9", "opacitySlider", "settingsButton", "chooseCamerasButton",
                                     "showAllCamerasButton", "settingsClose", "tab_Camera", "tab_About",
                                     "deviceRow_ffmpeg_0", "rescanButton", "gridButton_4x4", "preset_2160p"})
            QVERIFY2(names.contains(QLatin1String(expected)),
                     qPrintable(expected + (": " + names.join(' '))));
        for (qsizetype i = 1; i < round.size(); ++i) {
            const ReadingPlace a = placeOf(round[i - 1]);
            const ReadingPlace b = placeOf(round[i]);
            // Centres within 4 px of each other in height count as one row, as controls of
            // different heights may not line up exactly. From (50, 100), a control at (90, 103)
            // follows in the same row, and one at y = 105 is already in the next row, whatever its
            // x.
            const bool inOrder = a.part < b.part ||
                                 (a.part == b.part && (b.y > a.y + 4 || (qAbs(b.y - a.y) <= 4 && b.x > a.x)));
            QVERIFY2(inOrder, qPrintable(QStringLiteral("%1 before %2").arg(names[i - 1], names[i])));
        }

        // The other tabs' content, each entered from its tab.
        const QStringList tabs{QStringLiteral("Audio"), QStringLiteral("Display"), QStringLiteral("Sharing"),
                               QStringLiteral("Theme"), QStringLiteral("About")};
        for (qsizetype t = 0; t < tabs.size(); ++t) {
            // Camera is tab 0 and was covered by the round above, so the list starts at 1 with
            // Audio and ends at 5 with About.
            panel()->setProperty("selectedTab", int(t + 1));
            QQuickItem *tab = m_h->item(QStringLiteral("tab_") + tabs[t]);
            tab->forceActiveFocus(Qt::TabFocusReason);
            QQuickItem *content = m_h->item(QStringLiteral("tabContent"));
            const QList<QQuickItem *> controls = walk(
                [&](QQuickItem *item) {
                    // The strip is let through as well, since Tab from the chosen tab passes the
                    // tabs after it before it gets to the content.
                    return !inside(item, content) && !inside(item, m_h->item(QStringLiteral("tabStrip")));
                },
                look);
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY2(!controls.isEmpty(), qPrintable(tabs[t]));
        }
    }

    void escapeArrowsEnterSAndR()
    {
        CameraNotifier *cameras = m_h->container().cameraNotifier();
        ViewerNotifier *viewer = m_h->container().viewerNotifier();
        QQuickWindow *window = m_h->window();
        cameras->setActiveCameras(Cameras);
        QTRY_VERIFY(m_h->item(QStringLiteral("tile_ffmpeg_4")));
        QCOMPARE(cameras->gridColumns(), 2);
        auto selected = [&] { return m_h->viewer()->property("selectedCameraId").toString(); };

        // Arrows: the first press selects the first tile, then they move by place and by row.
        const QList<QPair<Qt::Key, QString>> moves{{Qt::Key_Right, Cameras[0]}, {Qt::Key_Right, Cameras[1]},
                                                   {Qt::Key_Down, Cameras[1]},  {Qt::Key_Left, Cameras[0]},
                                                   {Qt::Key_Down, Cameras[2]},  {Qt::Key_Right, Cameras[2]},
                                                   {Qt::Key_Up, Cameras[0]}};
        // With tiles 0 and 1 in the top row and 2 below, Down from 1 and Right from 2 find no tile
        // in that direction and leave the selection where it is. The list ends on the first tile.
        for (const auto &[key, expected] : moves) {
            QTest::keyClick(window, key);
            QCOMPARE(selected(), expected);
        }

        // Enter shows the selected camera alone; S and R act on it.
        QTest::keyClick(window, Qt::Key_Down);
        // The Down just before moved the selection from the first tile to the third, the one below
        // it.
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(cameras->expandedCameraId(), Cameras[2]);
        QSignalSpy snapshots(cameras, &CameraNotifier::snapshotTaken);
        QTest::keyClick(window, Qt::Key_S);
        // wait() counts only signals that arrive after it is called, so the snapshot has to be
        // reported from the event loop and not during the key press itself.
        QVERIFY(snapshots.wait(30000));
        QCOMPARE(snapshots.first().at(0).toString(), Cameras[2]);
        QVERIFY(!snapshots.first().at(1).toString().isEmpty());
        QTest::keyClick(window, Qt::Key_R);
        // R both starts and stops a recording, so the start must have shown up in recordingIds
        // before the second press.
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingIds().contains(Cameras[2]), 30000);
        QSignalSpy saved(cameras, &CameraNotifier::recordingSaved);
        QTest::keyClick(window, Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingIds().isEmpty(), 30000);

        // Esc: first the panel on top, then the camera shown alone, then full screen.
        QTest::keyClick(window, Qt::Key_F);
        QTRY_VERIFY(viewer->fullscreen());
        m_h->viewer()->setProperty("showSettings", true);
        // Keys typed in the panel are the panel's: the arrows do not walk the grid behind it.
        const QString before = selected();
        m_h->item(QStringLiteral("tab_Camera"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(selected(), before);
        // Three things are open at this point: the settings panel, the single camera and full
        // screen. Each Esc may close just one, so after each press the ones below it are checked
        // to be still there.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!m_h->viewer()->property("showSettings").toBool());
        QCOMPARE(cameras->expandedCameraId(), Cameras[2]);
        QVERIFY(viewer->fullscreen());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(cameras->expandedCameraId(), QString());
        QVERIFY(viewer->fullscreen());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!viewer->fullscreen());
        // The keys still reach the screen once the panel has gone.
        QTest::keyClick(window, Qt::Key_Up);
        // Esc left the selection on the third tile, so Up leads to the first. This works only if
        // the focus has gone back from the closed panel to the screen.
        QCOMPARE(selected(), Cameras[0]);
    }

    // Every shortcut is named in the tooltip of the control that does the same.
    void tooltipsNameTheirShortcuts()
    {
        m_h->container().cameraNotifier()->setActiveCameras({Cameras[0]});
        QQuickItem *tile = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated until the tile has
        // been created.
        QTRY_VERIFY((tile = m_h->item(QStringLiteral("tile_ffmpeg_0"))));
        m_h->viewer()->setProperty("showSettings", true);
        const QList<std::pair<QQuickItem *, QString>> expected{
            {m_h->item(QStringLiteral("pinButton")), QStringLiteral("P")},
            {tile->findChild<QQuickItem *>(QStringLiteral("snapshotButton")), QStringLiteral("S")},
            {tile->findChild<QQuickItem *>(QStringLiteral("recordButton")), QStringLiteral("R")},
            {tile->findChild<QQuickItem *>(QStringLiteral("fullViewButton")), QStringLiteral("Enter")},
            {m_h->item(QStringLiteral("settingsClose")), QStringLiteral("Esc")},
        };
        for (const auto &[control, key] : expected) {
            QVERIFY(control);
            QObject *tip = toolTipOf(control);
            QVERIFY2(tip, qPrintable(control->objectName()));
            QCOMPARE(tip->property("shortcut").toString(), key);
        }
        // This tooltip carries its key within the text, so the whole text is compared instead of
        // the shortcut property.
        QObject *fullscreenTip = toolTipOf(m_h->item(QStringLiteral("fullscreenButton")));
        QCOMPARE(fullscreenTip->property("text").toString(), QStringLiteral("Toggle fullscreen (F)"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
