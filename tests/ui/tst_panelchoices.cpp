// Choices and small ways out in the whole app's offscreen window: the column slider and the Camera tab's
// layouts show one state, the slider says its count at rest; the empty grid offers a network camera; the
// level meter is named; the About tab names this build's version; "Show in folder" without a file
// manager says so; a tip goes with its control; in one column the name chip stays below the top bar.

#include "camera/cameranotifier.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "viewerharness.h"

#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::ViewerHarness;

namespace {

bool devicesLoaded(ViewerHarness &h)
{
    const CameraState &state = h.container().cameraNotifier()->state();
    return !state.isLoading && !state.devices.isEmpty();
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

void click(ViewerHarness &h, QQuickItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(item));
}

void openTab(ViewerHarness &h, const QString &tab)
{
    h.viewer()->setProperty("showSettings", true);
    QQuickItem *panel = h.item(QStringLiteral("settingsPanel"))->property("item").value<QQuickItem *>();
    QTRY_VERIFY(panel);
    const QStringList tabs{"Camera", "Audio", "Display", "Sharing", "Theme", "About"};
    panel->setProperty("selectedTab", int(tabs.indexOf(tab)));
    QTRY_COMPARE(h.item(QStringLiteral("settingsPanel"))->x(), h.window()->width() - 340.0);
}

QObject *toolTipOf(QQuickItem *control)
{
    for (QObject *child : control->children()) {
        if (child->inherits("QQuickToolTip"))
            return child;
    }
    return nullptr;
}

} // namespace

class TestPanelChoices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The slider's count forces columns only under the automatic layout: choosing it marks that layout's
    // button, and choosing a layout moves the slider to its count.
    void columnSliderAndLayoutsShowOneState()
    {
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        CameraNotifier *cameras = h.container().cameraNotifier();
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
        QQuickItem *grid = h.item(QStringLiteral("cameraGrid"));

        openTab(h, QStringLiteral("Display"));
        QQuickItem *slider = h.item(QStringLiteral("gridColumnsSlider"));
        QCOMPARE(textOf(h.item(QStringLiteral("gridColumnsValue"))), QStringLiteral("Auto"));
        slider->forceActiveFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(h.window(), Qt::Key_Right);
        QCOMPARE(h.container().viewerNotifier()->gridColumns(), QVariant(4));
        QCOMPARE(textOf(h.item(QStringLiteral("gridColumnsValue"))), QStringLiteral("4"));
        QCOMPARE(grid->property("columns").toInt(), 4);

        openTab(h, QStringLiteral("Camera"));
        QVERIFY(h.item(QStringLiteral("gridButton_4x4"))->property("selected").toBool());
        QVERIFY(!h.item(QStringLiteral("gridButton_Auto"))->property("selected").toBool());
        click(h, h.item(QStringLiteral("gridButton_2x2")));
        QCOMPARE(cameras->gridLayout(), CameraState::GridLayout::Grid2x2);
        QVERIFY(h.container().viewerNotifier()->gridColumns().isNull());
        QCOMPARE(grid->property("columns").toInt(), 2);

        openTab(h, QStringLiteral("Display"));
        QCOMPARE(h.item(QStringLiteral("gridColumnsSlider"))->property("value").toDouble(), 2.0);
        QCOMPARE(textOf(h.item(QStringLiteral("gridColumnsValue"))), QStringLiteral("2"));
    }

    // A preset is the size of every camera without a mode of its own: its capture starts again at that
    // size; pressing the chosen preset again gives the default back.
    void aPresetSizesCamerasWithoutAModeOfTheirOwn()
    {
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        h.container().cameraNotifier()->setActiveCameras({QStringLiteral("ffmpeg_0")});
        auto calls = [&] {
            QFile file(h.env().callsFile());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(calls().contains(QStringLiteral("-video_size 1280x720")), 20000);
        openTab(h, QStringLiteral("Camera"));
        click(h, h.item(QStringLiteral("preset_480p")));
        QVERIFY(h.item(QStringLiteral("preset_480p"))->property("selected").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(calls().contains(QStringLiteral("-video_size 854x480")), 20000);
        QTRY_COMPARE(h.container().storage()->getSetting<QString>(QStringLiteral("resolutionPreset")),
                     std::optional<QString>(QStringLiteral("480p")));
        click(h, h.item(QStringLiteral("preset_480p")));
        QVERIFY(!h.item(QStringLiteral("preset_480p"))->property("selected").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(calls().count(QStringLiteral("-video_size 1280x720")), 2, 20000);
    }

    // With no camera found the grid also offers to add a network camera, which opens the form.
    void anEmptyGridOffersANetworkCamera()
    {
        TestEnv home;
        const QString none = home.writeScenario(QStringLiteral("none.txt"), QString(),
                                                QStringLiteral("AVFoundation video devices:\n"
                                                               "AVFoundation audio devices:\n"));
        ViewerHarness h(none);
        QVERIFY(h.ready());
        QQuickItem *add = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((add = h.item(QStringLiteral("emptyAddNetworkCamera"))) && add->isVisible(),
                                 20000);
        QCOMPARE(textOf(h.item(QStringLiteral("emptyTitle"))), QStringLiteral("No cameras found"));
        click(h, add);
        QTRY_VERIFY(h.viewer()->property("showSettings").toBool());
        QTRY_VERIFY(h.item(QStringLiteral("networkCameraForm"))->isVisible());
        QTRY_VERIFY(h.item(QStringLiteral("networkCameraName"))->hasActiveFocus());
    }

    // The level meter says what it is; the About tab's version is this build's.
    void namesAndVersionAreShown()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        openTab(h, QStringLiteral("Audio"));
        QQuickItem *label = h.item(QStringLiteral("inputLevelLabel"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(textOf(label), QStringLiteral("Level"));
        openTab(h, QStringLiteral("About"));
        QStringList shown;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->isVisible() && item->inherits("QQuickText"))
                shown << textOf(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(h.item(QStringLiteral("tabContent")));
        QVERIFY2(shown.contains(QStringLiteral("Version " CAMLOOM_VERSION)), qPrintable(shown.join('|')));
    }

    // A saved snapshot's "Show in folder" on a desktop that cannot open folders says so.
    void showInFolderWithoutAFileManagerSaysSo()
    {
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        CameraNotifier *cameras = h.container().cameraNotifier();
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0")});
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h.item(QStringLiteral("tile_ffmpeg_0"))));
        QTRY_VERIFY_WITH_TIMEOUT(
            tile->findChild<QQuickItem *>(QStringLiteral("frameView"))->property("hasFrame").toBool(), 20000);
        h.failOpening();
        h.viewer()->setProperty("selectedCameraId", QStringLiteral("ffmpeg_0"));
        QTest::keyClick(h.window(), Qt::Key_S);
        QQuickItem *text = h.item(QStringLiteral("snackBarText"));
        QTRY_VERIFY_WITH_TIMEOUT(textOf(text).startsWith(QStringLiteral("Snapshot saved: ")), 20000);
        // Faded in and laid out before it is pressed.
        QTRY_COMPARE(h.item(QStringLiteral("snackBar"))->opacity(), 1.0);
        click(h, h.item(QStringLiteral("snackBarAction")));
        QTRY_COMPARE(textOf(text),
                     QStringLiteral("No file manager could open ") + cameras->recordingDirectory());
    }

    // A tile's tip goes when the pointer leaves the tile and its buttons go with it, though the button
    // hidden under it never heard the pointer leave.
    void aTipGoesWithItsControl()
    {
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        h.container().cameraNotifier()->setActiveCameras({QStringLiteral("ffmpeg_0")});
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h.item(QStringLiteral("tile_ffmpeg_0"))));
        QTest::mouseMove(h.window(), h.centreOf(tile));
        QQuickItem *button = tile->findChild<QQuickItem *>(QStringLiteral("snapshotButton"));
        QTRY_VERIFY(button->isVisible());
        QObject *tip = toolTipOf(button);
        // Asked for as a resting pointer asks (whether buttons track hover depends on the platform).
        tip->setProperty("shown", true);
        QTRY_VERIFY(tip->property("visible").toBool());
        // Off the window's edge: the tile loses the pointer and hides its buttons.
        QTest::mouseMove(h.window(), QPoint(-20, -20));
        QTRY_VERIFY(!button->isVisible());
        QTRY_VERIFY(!tip->property("visible").toBool());
    }

    // In one column the name chip of the top tile sits below the bar while the bar is in view.
    void theNameChipStaysBelowTheTopBar()
    {
        ViewerHarness h(QStringLiteral("three-cameras.txt"), QSize(1200, 700));
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        CameraNotifier *cameras = h.container().cameraNotifier();
        h.container().viewerNotifier()->setAutoHideControls(false);
        cameras->setGridLayout(CameraState::GridLayout::Grid1x1);
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = h.item(QStringLiteral("tile_ffmpeg_0"))));
        QQuickItem *chip = tile->findChild<QQuickItem *>(QStringLiteral("nameChip"));
        QQuickItem *bar = h.item(QStringLiteral("topBar"));
        QTRY_COMPARE(bar->y(), 0.0);
        QTRY_VERIFY2(chip->mapToScene(QPointF()).y() >= bar->height(),
                     qPrintable(QString::number(chip->mapToScene(QPointF()).y())));
    }
};

QTEST_MAIN(TestPanelChoices)
#include "tst_panelchoices.moc"
