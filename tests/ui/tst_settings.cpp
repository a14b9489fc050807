/*
 * Exercises the settings panel through simulated clicks, keys and wheel turns, then compares the
 * visible items with the notifiers' state and with what reached the storage. A fresh environment
 * and container are built before every test function, while the test itself opens the panel, so it
 * can first load devices, fill the log or store a server address. Items are looked up by
 * objectName and receive input through the window, so focus and stacking matter as they do for a
 * user. Notifier state is mostly checked right after the input, whereas stored values are waited
 * for, because saving finishes later. The QML engine borrows the container's objects and has to be
 * destroyed before them.
 */
#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "appearance/tesseltheme.h"
#include "appearance/themenotifier.h"
#include "audio/audionotifier.h"
#include "camera/cameramemory.h"
#include "camera/cameranotifier.h"
#include "log/loggingservice.h"
#include "log/lognotifier.h"
#include "settings/settingkeys.h"
#include "settings/settingsnotifier.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "testenv.h"
#include "updates/updateprompter.h"
#include "updates/updateservice.h"
#include "updatesnackbars.h"
#include "updatetestserver.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QWheelEvent>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace camloom;
using camloom::test::waitUntil;

namespace {

// The panel in a window of its own, hosted the way the viewer screen hosts it: kept built, moved out of
// view when closed. The window's snack bar host shows the panel's messages.
const QByteArray PanelScene = R"(
import QtQuick
import QtQuick.Controls
import Camloom

ApplicationWindow {
    width: 400
    height: 900
    visible: true
    color: "black"

    Loader {
        id: panel
        objectName: "panelHost"
        property bool shown: true
        width: 340
        height: parent.height
        x: shown ? 0 : -width - 20
        source: "qrc:/qt/qml/Camloom/qml/settings/SettingsFlyout.qml"
        Connections {
            target: panel.item
            function onCloseRequested() { panel.shown = false }
        }
    }

    SnackBarHost {
        objectName: "snackBarHost"
        anchors.fill: parent
    }
}
)";

// Searches depth first along visual children, not QObject ownership, and tests an item before its
// children. The first match wins, so a name used twice yields the one met earlier in the tree. A
// null root gives null.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Walks the same way as findItem() but matches the C++ class name. inherits() also accepts
// subclasses, so a control that a QML style file derives from QQuickComboBox is found under
// "QQuickComboBox".
QQuickItem *ofClass(QQuickItem *root, const char *className)
{
    if (!root)
        return nullptr;
    if (root->inherits(className))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = ofClass(child, className))
            return found;
    return nullptr;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Each test function gets its own home and container, so what one changes cannot reach the next.
    std::unique_ptr<test::TestEnv> m_env;
    // Declared between the environment and the engine on purpose: members are destroyed in reverse
    // order, so the engine goes first and the environment last, as in cleanup().
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Owned by the engine as its root object. It is usable only after openPanel() has succeeded
    // and dangles once m_engine is reset, until the next openPanel().
    QQuickWindow *m_window = nullptr;
    // URLs the update prompter asked to open, caught by the opener set in init() so that a test
    // can compare them.
    QList<QUrl> m_opened;

    AppContainer &c() { return *m_container; }

    // Builds the scene from the string above and waits until its window is exposed. It returns
    // false when the QML did not load or the window never appeared. A test may call it again after
    // resetting m_engine to get a newly built panel in the same container.
    bool openPanel()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine->loadData(PanelScene, QUrl(QStringLiteral("qrc:/test/PanelScene.qml")));
        // A scene that fails to load leaves no root objects, so the list is checked before first()
        // is called on it.
        m_window = m_engine->rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        return m_window && QTest::qWaitForWindowExposed(m_window);
    }

    // Items anywhere in the window, popups included.
    QQuickItem *item(const QString &name)
    {
        // Climbs to the item without a parent, so the search covers the whole scene, including the
        // overlay in which popups are shown.
        QQuickItem *top = m_window->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        return findItem(top, name);
    }
    // A missing item gives a text that names it, such as "<no logHeading>", so a failed comparison
    // tells a missing item from one with empty text.
    QString text(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    // A missing item gives an invalid QVariant, which toBool() reads as false and toInt() as 0.
    QVariant prop(const QString &name, const char *property)
    {
        QQuickItem *found = item(name);
        return found ? found->property(property) : QVariant();
    }
    // isVisible() takes hidden ancestors into account but not position: an item moved outside the
    // window still counts as shown. A missing item counts as not shown.
    bool shows(const QString &name)
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // Sends the click to the window at the item's centre in scene coordinates, so whatever lies on
    // top there receives it. The centre therefore has to be inside the window and uncovered.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // A switch row's switch sits at its end.
    void clickSwitch(const QString &row)
    {
        // Aims 18 pixels in from the right edge: in a row 300 wide the click lands at x = 282, on
        // the switch and not on the label.
        QQuickItem *target = item(row);
        QVERIFY2(target, qPrintable(row));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() - 18, target->height() / 2)).toPoint());
    }
    // Gives the item the focus first, since key events go to the window's focus item. Each
    // repetition is a full press and release, so a slider moves one step for each.
    void keys(const QString &name, Qt::Key key, int times = 1)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        target->forceActiveFocus();
        for (int i = 0; i < times; ++i)
            QTest::keyClick(m_window, key);
    }
    // The strip scrolls sideways when its tabs do not fit; scroll the tab into view as a user would.
    void selectTab(const QString &name)
    {
        QQuickItem *strip = item(QStringLiteral("tabStrip"));
        QQuickItem *tab = item(QStringLiteral("tab_") + name);
        QVERIFY(strip && tab);
        // Negative when all tabs fit in the strip.
        const qreal overflow = strip->property("contentWidth").toReal() - strip->width();
        // Aligns the tab's right edge with the strip's, within the scrollable range. With a strip
        // 340 wide and content 500 wide, a tab at 420 with width 80 gives 420 + 80 - 340 = 160,
        // the far end, while a first tab gives a negative number and is clamped to 0. The inner
        // max keeps the upper bound from falling below the lower one, which std::clamp does not
        // allow.
        strip->setProperty(
            "contentX", std::clamp(tab->x() + tab->width() - strip->width(), 0.0, std::max(0.0, overflow)));
        click(QStringLiteral("tab_") + name);
        QVERIFY(prop(QStringLiteral("tab_") + name, "selected").toBool());
    }

private Q_SLOTS:
    // Runs once, before the first init(): the style has to be chosen before any QML that imports
    // Qt Quick Controls is loaded.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // Runs before each test function and again for each data row. If a check fails here, Qt Test
    // does not run the test function that follows.
    void init()
    {
        m_env = std::make_unique<test::TestEnv>();
        // Set up before the container exists, so that nothing in the container can look for ffmpeg
        // earlier than this.
        m_env->useFakeFFmpeg();
        AppOptions options;
        // Named explicitly, so the tests use the same backend on whatever platform they run.
        options.captureBackend = QStringLiteral("avfoundation");
        m_container = std::make_unique<AppContainer>(options);
        QVERIFY(c().storage()->init().ok());
        // Has to precede openPanel(), because the QML engine is created there with this container
        // already in place.
        AppContext::setContainer(m_container.get());
        showUpdateSnackBarsInWindow(c().updatePrompter());
        c().updatePrompter()->setUrlOpener([this](const QUrl &url) { m_opened << url; });
    }

    // Takes things down in the reverse order of their building, also after a failed test. The
    // engine goes first, while the objects its items are bound to still exist. AppContext is
    // cleared before the container is deleted, so it does not keep a pointer to a dead one, and
    // the environment outlasts the container that works in it.
    void cleanup()
    {
        m_engine.reset();
        m_window = nullptr;
        AppContext::setContainer(nullptr);
        m_container.reset();
        m_env.reset();
        m_opened.clear();
    }

    void opensOnCameraAndKeepsTheChosenTabWhileClosed()
    {
        QVERIFY(openPanel());
        QVERIFY(prop(QStringLiteral("tab_Camera"), "selected").toBool());
        QVERIFY(shows(QStringLiteral("rescanButton")));
        QCOMPARE(text(QStringLiteral("settingsTitle")), QStringLiteral("Settings"));
        // Counts the tabs that exist by name, so a renamed or dropped tab makes the size differ
        // from 6.
        QStringList strip;
        for (const char *tab : {"Camera", "Audio", "Display", "Sharing", "Theme", "About"})
            if (item(QStringLiteral("tab_") + QLatin1String(tab)))
                strip << tab;
        QCOMPARE(strip.size(), 6);

        selectTab(QStringLiteral("Theme"));
        QVERIFY(prop(QStringLiteral("tab_Theme"), "selected").toBool());
        QVERIFY(!prop(QStringLiteral("tab_Camera"), "selected").toBool());
        QVERIFY(shows(QStringLiteral("uiScaleTitle")));
        // Only the chosen tab is built.
        QVERIFY(!item(QStringLiteral("rescanButton")));

        // Closing only sets the host's shown to false, which moves the panel to x = -360 (its
        // width of 340 and 20 more). The Loader keeps its item, so the chosen tab must still be
        // there when shown is set back.
        QQuickItem *host = item(QStringLiteral("panelHost"));
        QVERIFY(host);
        click(QStringLiteral("settingsClose"));
        QVERIFY(!host->property("shown").toBool());
        host->setProperty("shown", true);
        QVERIFY(prop(QStringLiteral("tab_Theme"), "selected").toBool());
        QVERIFY(shows(QStringLiteral("uiScaleTitle")));
    }

    // With a mouse there is no dragging a strip: the wheel turned over it scrolls it to "About" and back.
    void theWheelScrollsTheTabStrip()
    {
        QVERIFY(openPanel());
        QQuickItem *strip = item(QStringLiteral("tabStrip"));
        QVERIFY(strip);
        // The largest contentX: the width of the content that does not fit in the strip.
        const qreal end = strip->property("contentWidth").toReal() - strip->width();
        QVERIFY2(end > 0, "the six tabs fit; nothing to scroll");
        const QPointF at = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2));
        // One call is one notch of a common mouse wheel, 120 units, and a negative angle turns it
        // towards the user. The event goes straight to the window and is handled before
        // sendEvent() returns, so the position can be read without waiting.
        auto turn = [&](int angle) {
            QWheelEvent wheel(at, m_window->mapToGlobal(at), {}, QPoint(0, angle), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(m_window, &wheel);
        };
        for (int i = 0; i < 5; ++i)
            turn(-120);
        // An exact comparison, as five notches must reach the end and stop there without
        // overshooting.
        QCOMPARE(strip->property("contentX").toReal(), end);
        QQuickItem *about = item(QStringLiteral("tab_About"));
        // The last tab's right edge in the strip's own coordinates must not pass the strip's
        // width; half a pixel is allowed for fractional layout widths.
        QVERIFY(about->mapToItem(strip, QPointF(about->width(), 0)).x() <= strip->width() + 0.5);
        for (int i = 0; i < 5; ++i)
            turn(120);
        QCOMPARE(strip->property("contentX").toReal(), 0.0);
    }

    // The panel does not scan by itself when it opens here: no cameras are listed and no scan is
    // shown until the button is pressed.
    void scanHidesTheRowsAndTickingTogglesTheCamera()
    {
        CameraNotifier *cameras = c().cameraNotifier();
        QVERIFY(openPanel());
        QVERIFY(shows(QStringLiteral("noCamerasText")));
        QVERIFY(!shows(QStringLiteral("scanningRow")));

        click(QStringLiteral("rescanButton"));
        // Checked without waiting: the scan must be under way as soon as the click has been
        // handled, and the rows change with it.
        QVERIFY(cameras->isLoading());
        QVERIFY(shows(QStringLiteral("scanningRow")));
        QVERIFY(!shows(QStringLiteral("noCamerasText")));
        QVERIFY(waitUntil([&] { return !cameras->isLoading(); }));
        QVERIFY(shows(QStringLiteral("deviceRow_ffmpeg_0")));
        QVERIFY(shows(QStringLiteral("deviceRow_ffmpeg_1")));
        QVERIFY(!shows(QStringLiteral("scanningRow")));

        // A second scan hides rows that an earlier scan found.
        click(QStringLiteral("rescanButton"));
        QVERIFY(shows(QStringLiteral("scanningRow")));
        QVERIFY(!shows(QStringLiteral("deviceRow_ffmpeg_0")));
        QVERIFY(waitUntil([&] { return !cameras->isLoading(); }));

        const QString id = QStringLiteral("ffmpeg_1");
        // Looked up after the second scan has ended, because this pointer is used until the end of
        // the test and the rows were hidden during the scan.
        QQuickItem *check = item(QStringLiteral("deviceCheck_") + id);
        QVERIFY(check);
        QVERIFY(!cameras->activeCameraIds().contains(id));
        QCOMPARE(check->property("color").value<QColor>().alpha(), 0); // an empty box
        click(QStringLiteral("deviceRow_") + id);
        // A ticked camera goes to the end of the active list. Comparing only the last entry leaves
        // open whether other cameras are active already.
        QCOMPARE(cameras->activeCameraIds().last(), id);
        QVERIFY(check->property("color").value<QColor>().alpha() > 0);
        click(QStringLiteral("deviceRow_") + id);
        QVERIFY(!cameras->activeCameraIds().contains(id));
        QCOMPARE(check->property("color").value<QColor>().alpha(), 0);
    }

    void gridButtonsAndPresets()
    {
        CameraNotifier *cameras = c().cameraNotifier();
        QVERIFY(openPanel());
        QVERIFY(prop(QStringLiteral("gridButton_Auto"), "selected").toBool());
        click(QStringLiteral("gridButton_3x3"));
        QCOMPARE(cameras->gridLayout(), CameraState::GridLayout::Grid3x3);
        QVERIFY(prop(QStringLiteral("gridButton_3x3"), "selected").toBool());
        QVERIFY(!prop(QStringLiteral("gridButton_Auto"), "selected").toBool());
        click(QStringLiteral("gridButton_Auto"));
        QCOMPARE(cameras->gridLayout(), CameraState::GridLayout::Auto);

        // The presets are only checked for being on view; none is pressed.
        for (const char *preset : {"480p", "720p", "1080p", "1440p", "2160p"})
            QVERIFY2(shows(QStringLiteral("preset_") + QLatin1String(preset)), preset);
    }

    void rememberCamerasSwitchIsStored()
    {
        QVERIFY(openPanel());
        QVERIFY(prop(QStringLiteral("rememberCamerasRow"), "checked").toBool());
        clickSwitch(QStringLiteral("rememberCamerasRow"));
        // The switch takes effect at once, while the stored value follows later and is therefore
        // polled. Comparing with an optional holding false tells a stored "off" from a setting
        // that was never written.
        QVERIFY(!c().cameraMemory()->enabled());
        QTRY_COMPARE(c().storage()->getSetting<bool>(SettingKeys::rememberCameras.name),
                     std::optional<bool>(false));
        clickSwitch(QStringLiteral("rememberCamerasRow"));
        QVERIFY(c().cameraMemory()->enabled());
        QTRY_COMPARE(c().storage()->getSetting<bool>(SettingKeys::rememberCameras.name),
                     std::optional<bool>(true));
    }

    // Position 0 of the slider stands for "Auto", which the notifier keeps as a null value and not
    // as the number 0. Three steps right give 1, 2, 3 and three steps left lead back to null.
    void gridColumnsSliderStoresThreeThenNone()
    {
        ViewerNotifier *viewer = c().viewerNotifier();
        QVERIFY(openPanel());
        selectTab(QStringLiteral("Display"));
        QQuickItem *slider = item(QStringLiteral("gridColumnsSlider"));
        QVERIFY(slider);
        QCOMPARE(slider->property("value").toDouble(), 0.0);
        QCOMPARE(slider->property("valueLabel").toString(), QStringLiteral("Auto"));

        keys(QStringLiteral("gridColumnsSlider"), Qt::Key_Right, 3);
        QCOMPARE(viewer->gridColumns(), QVariant(3));
        QCOMPARE(slider->property("valueLabel").toString(), QStringLiteral("3"));
        // Wait for the save to end before reading the storage, which could otherwise still hold
        // the earlier value.
        QVERIFY(waitUntil([&] { return !viewer->isSaving(); }));
        QCOMPARE(c().storage()->storedSetting(QStringLiteral("gridColumns")).toLongLong(), 3);

        keys(QStringLiteral("gridColumnsSlider"), Qt::Key_Left, 3);
        QVERIFY(viewer->gridColumns().isNull());
        QCOMPARE(slider->property("valueLabel").toString(), QStringLiteral("Auto"));
        QVERIFY(waitUntil([&] { return !viewer->isSaving(); }));
        const QVariant stored = c().storage()->storedSetting(QStringLiteral("gridColumns"));
        // Both checks are needed: an invalid QVariant also reports isNull(), so only a valid one
        // shows that a null was really stored in place of the 3.
        QVERIFY2(stored.isValid() && stored.isNull(), qPrintable(stored.toString()));

        // Auto-hide starts on and follows its switch.
        QVERIFY(prop(QStringLiteral("autoHideRow"), "checked").toBool());
        clickSwitch(QStringLiteral("autoHideRow"));
        QVERIFY(!viewer->autoHideControls());
        clickSwitch(QStringLiteral("autoHideRow"));
        QVERIFY(viewer->autoHideControls());
    }

    void audioTabShowsTheDevicesAndSetsVolumeAndListenMode()
    {
        AudioNotifier *audio = c().audioNotifier();
        // Blocks until the devices are loaded, so both dropdowns have their entries when the panel
        // is built.
        QCoro::waitFor(audio->loadDevices());
        QVERIFY(openPanel());
        selectTab(QStringLiteral("Audio"));
        QQuickItem *input = item(QStringLiteral("inputDropdown"));
        QQuickItem *output = item(QStringLiteral("outputDropdown"));
        // The named items wrap a combo box: the visible text is read from the inner box, the
        // selected id from the wrapper.
        QVERIFY(ofClass(input, "QQuickComboBox") && ofClass(output, "QQuickComboBox"));
        QCOMPARE(ofClass(input, "QQuickComboBox")->property("displayText").toString(),
                 QStringLiteral("Default Microphone"));
        QCOMPARE(ofClass(output, "QQuickComboBox")->property("displayText").toString(),
                 QStringLiteral("Default Speaker"));
        QCOMPARE(input->property("selectedValue").toString(), QStringLiteral("default_input"));
        QCOMPARE(output->property("selectedValue").toString(), QStringLiteral("default_output"));

        QQuickItem *volume = item(QStringLiteral("volumeSlider"));
        QVERIFY(volume);
        QCOMPARE(volume->property("valueLabel").toString(), QStringLiteral("100%"));
        QCOMPARE(volume->property("position").toDouble(), 1.0);
        // One step is 0.05, so 1.0 becomes 0.95 and the label 95%. The volume is compared with
        // qFuzzyCompare because the step is floating-point arithmetic.
        keys(QStringLiteral("volumeSlider"), Qt::Key_Left);
        QVERIFY(qFuzzyCompare(audio->volume(), 0.95));
        QCOMPARE(volume->property("valueLabel").toString(), QStringLiteral("95%"));

        // Emptied so that the count below covers only the two switch clicks, which must leave one
        // entry each.
        c().logging()->clear();
        clickSwitch(QStringLiteral("listenModeRow"));
        QVERIFY(audio->listenMode());
        clickSwitch(QStringLiteral("listenModeRow"));
        QVERIFY(!audio->listenMode());
        QCOMPARE(c().logging()->entries().size(), 2);
        QCOMPARE(c().logging()->entries().last().message, QStringLiteral("Listen mode: false"));
    }

    // For scale, variant and font alike, the notifier's state must change with the input, and the
    // preference is then awaited in the storage under its own key.
    void themeTabChangesAndStoresEveryChoice()
    {
        ThemeNotifier *theme = c().themeNotifier();
        QVERIFY(openPanel());
        selectTab(QStringLiteral("Theme"));
        QCOMPARE(text(QStringLiteral("uiScaleTitle")), QStringLiteral("UI Scale: 100%"));
        keys(QStringLiteral("uiScaleSlider"), Qt::Key_Right);
        QVERIFY(qFuzzyCompare(theme->state().uiScale, 1.05));
        QCOMPARE(text(QStringLiteral("uiScaleTitle")), QStringLiteral("UI Scale: 105%"));
        QVERIFY(waitUntil([&] {
            return qFuzzyCompare(
                c().storage()->getAllThemePrefs().value(QStringLiteral("uiScale")).toDouble(), 1.05);
        }));

        click(QStringLiteral("variant_Light"));
        QCOMPARE(theme->state().variant, ThemeVariant::light);
        QVERIFY(prop(QStringLiteral("variant_Light"), "selected").toBool());
        QVERIFY(waitUntil([&] {
            return c().storage()->getAllThemePrefs().value(QStringLiteral("themeVariant")) ==
                   QStringLiteral("light");
        }));

        clickSwitch(QStringLiteral("dyslexiaRow"));
        QVERIFY(theme->state().dyslexiaFont);
        QVERIFY(waitUntil([&] {
            return c().storage()->getAllThemePrefs().value(QStringLiteral("dyslexiaFont")).toBool();
        }));

        // The slider's ends are the scale's limits.
        keys(QStringLiteral("uiScaleSlider"), Qt::Key_Right, 40);
        // Forty presses are more than enough to reach either end: from 105% to 200% takes 19 steps
        // of 5%, and from 200% down to 50% takes 30. The remaining presses must change nothing.
        QCOMPARE(text(QStringLiteral("uiScaleTitle")), QStringLiteral("UI Scale: 200%"));
        keys(QStringLiteral("uiScaleSlider"), Qt::Key_Left, 40);
        QCOMPARE(text(QStringLiteral("uiScaleTitle")), QStringLiteral("UI Scale: 50%"));
    }

    void aboutTabClearsAndViewsTheLog()
    {
        LoggingService *log = c().logging();
        LogNotifier *logNotifier = c().logNotifier();
        log->clear();
        log->error(QStringLiteral("T"), QStringLiteral("first"));
        log->warn(QStringLiteral("T"), QStringLiteral("second"));
        log->info(QStringLiteral("T"), QStringLiteral("third"));
        // The notifier's count may lag behind the logging service, so wait for all three entries
        // before building the panel.
        QVERIFY(waitUntil([&] { return logNotifier->count() == 3; }));
        QVERIFY(openPanel());
        selectTab(QStringLiteral("About"));
        QCOMPARE(text(QStringLiteral("logHeading")), QStringLiteral("Debug Log (3 entries)"));

        // Oldest at the top, newest at the bottom, each in its level's colour.
        QQuickItem *list = item(QStringLiteral("logList"));
        QVERIFY(list && list->property("contentItem").value<QQuickItem *>());
        QVERIFY(waitUntil([&] { return list->property("count").toInt() == 3; }));
        // Keyed by the line's vertical place in the scene, so the map sorts them from top to
        // bottom whatever order childItems() returns. Two lines at the same height would replace
        // each other, and the size check would then fail.
        QMap<qreal, QPair<QString, QColor>> lines;
        // The list's content item can hold more than the lines, so hidden items and those without
        // text are passed over.
        for (QQuickItem *line : list->property("contentItem").value<QQuickItem *>()->childItems())
            if (line->isVisible() && !line->property("text").toString().isEmpty())
                lines.insert(line->mapToScene(QPointF()).y(),
                             {line->property("text").toString().section(QLatin1Char(' '), -1),
                              line->property("color").value<QColor>()});
        // Each kept line was cut to its last word: section() with -1 takes what follows the last
        // space, so a line ending in " first" gives "first" whatever stands before it.
        QCOMPARE(lines.size(), 3);
        const auto rows = lines.values();
        QCOMPARE(rows.at(0), qMakePair(QStringLiteral("first"), QColor(0xE5, 0x73, 0x73)));
        QCOMPARE(rows.at(1), qMakePair(QStringLiteral("second"), QColor(0xFF, 0xB7, 0x4D)));
        QCOMPARE(rows.at(2), qMakePair(QStringLiteral("third"), QColor(0x81, 0xC7, 0x84)));

        // Found through the QObject tree, because a Controls dialog is not an item itself and
        // item() sees only items.
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("logDialog"));
        QVERIFY(dialog);
        click(QStringLiteral("logViewButton"));
        // opened turns true only when the dialog has finished appearing, and visible turns false
        // only when it has finished closing, so both are waited for.
        QVERIFY(waitUntil([&] { return dialog->property("opened").toBool(); }));
        QCOMPARE(text(QStringLiteral("logDialogText")), log->exportText());
        click(QStringLiteral("logDialogClose"));
        QVERIFY(waitUntil([&] { return !dialog->property("visible").toBool(); }));

        click(QStringLiteral("logClearButton"));
        QCOMPARE(logNotifier->count(), 0);
        QCOMPARE(text(QStringLiteral("logHeading")), QStringLiteral("Debug Log (0 entries)"));
        QVERIFY(!shows(QStringLiteral("logList")));
        click(QStringLiteral("logViewButton"));
        // With an empty log the button must open nothing. That cannot be waited for as a
        // condition, so the dialog is given a moment in which it could appear.
        QTest::qWait(100);
        QVERIFY(!dialog->property("visible").toBool());
    }

    void autoUpdateSwitchStoresTheFlag()
    {
        SettingsNotifier *settings = c().settingsNotifier();
        // With no update server to ask, the switch is neither on nor offered.
        QVERIFY(openPanel());
        selectTab(QStringLiteral("About"));
        // The setting itself stays on without a server; only the switch shows off and cannot be
        // used. The stored choice therefore comes back once a server is set.
        QVERIFY(settings->autoUpdate());
        QVERIFY(!prop(QStringLiteral("autoUpdateRow"), "enabled").toBool());
        QVERIFY(!prop(QStringLiteral("autoUpdateRow"), "checked").toBool());
        // Drops the first panel, so the next openPanel() builds one with the server address
        // already stored. m_window is not to be used in between.
        m_engine.reset();
        QCoro::waitFor(c().storage()->setSetting(UpdateService::ServerUrlKey,
                                                 QStringLiteral("http://127.0.0.1:9/updates")));

        QVERIFY(openPanel());
        selectTab(QStringLiteral("About"));
        QVERIFY(prop(QStringLiteral("autoUpdateRow"), "checked").toBool());
        clickSwitch(QStringLiteral("autoUpdateRow"));
        QVERIFY(!settings->autoUpdate());
        // Comparing the optional with false holds only when false is stored; an absent setting
        // equals neither true nor false.
        QVERIFY(waitUntil(
            [&] { return c().storage()->getSetting<bool>(QStringLiteral("autoUpdate")) == false; }));
        clickSwitch(QStringLiteral("autoUpdateRow"));
        QVERIFY(settings->autoUpdate());
        QVERIFY(
            waitUntil([&] { return c().storage()->getSetting<bool>(QStringLiteral("autoUpdate")) == true; }));
    }

    // "Check for Updates" against a local server: a newer version opens the dialog, the same version says
    // so, and a server that cannot be reached says that the check failed and why; "Checking..." while the
    // answer is awaited.
    void checkForUpdatesSaysWhatItFound_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        // The message stays empty because this row ends with the dialog and returns before any
        // message is compared.
        QTest::newRow("newer") << "newer"
                               << "";
        QTest::newRow("same") << "same"
                              << "No updates available.";
        QTest::newRow("unreachable")
            << "unreachable"
            << "Could not check for updates: the update server refused the connection";
    }

    void checkForUpdatesSaysWhatItFound()
    {
        QFETCH(QString, server);
        QFETCH(QString, message);
        UpdateTestServer updates;
        QString base = updates.baseUrl();
        if (server == QLatin1String("unreachable")) {
            // Listening picks a free port, and the server closes again at the end of this block.
            // The address in base then points to a port just given up, where a connection is
            // refused.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
        }
        // Stored before the panel opens, so the tab finds a server set and offers the button.
        QCoro::waitFor(c().storage()->setSetting(UpdateService::ServerUrlKey, base));
        QVERIFY(openPanel());
        selectTab(QStringLiteral("About"));
        QVERIFY(!shows(QStringLiteral("updatesNotSetUp")));
        QVERIFY(prop(QStringLiteral("checkUpdatesButton"), "enabled").toBool());

        // Holding the answer back keeps the check pending long enough for "Checking..." to be seen
        // below.
        updates.delayAnswers(300);
        if (server == QLatin1String("newer"))
            updates.answerJson(
                "{\"update_available\": true, \"latest_version\": \"4.1.0\", \"download_url\": "
                "\"https://example.com/camloom.dmg\", \"release_notes\": \"<b>Faster</b>\"}");
        else
            updates.answerJson("{\"update_available\": false}");
        click(QStringLiteral("checkUpdatesButton"));
        // Left out for the unreachable server, since a refused connection does not wait for the
        // delayed answer and the status may already have changed.
        if (server != QLatin1String("unreachable")) {
            QVERIFY(shows(QStringLiteral("updateStatus")));
            QCOMPARE(text(QStringLiteral("updateStatus")), QStringLiteral("Checking..."));
        }

        if (server == QLatin1String("newer")) {
            QVERIFY(waitUntil([&] { return shows(QStringLiteral("updateLatest")); }));
            QCOMPARE(text(QStringLiteral("updateLatest")), QStringLiteral("Camloom v4.1.0"));
            QCOMPARE(text(QStringLiteral("updateCurrent")), QStringLiteral("Current: v" CAMLOOM_VERSION));
            // The notes come from the server with markup in them and must appear literally, tags
            // included, which the plain text format ensures.
            QCOMPARE(text(QStringLiteral("updateNotes")), QStringLiteral("<b>Faster</b>"));
            QCOMPARE(prop(QStringLiteral("updateNotes"), "textFormat").toInt(), int(Qt::PlainText));
            QVERIFY(!shows(QStringLiteral("snackBar")));
            QVERIFY(!shows(QStringLiteral("updateStatus")));
            click(QStringLiteral("updateDownload"));
            // Pressing the download button must take the dialog out of the prompter's model and
            // hand the URL to the opener from init(), which only records it.
            QVERIFY(waitUntil([&] { return c().updatePrompter()->dialogs()->rowCount() == 0; }));
            QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/camloom.dmg"))});
            return;
        }
        QVERIFY(waitUntil([&] { return shows(QStringLiteral("snackBar")); }));
        QCOMPARE(text(QStringLiteral("snackBarText")), message);
        QCOMPARE(text(QStringLiteral("updateStatus")), message);
        const QColor shown = prop(QStringLiteral("updateStatus"), "color").value<QColor>();
        // Compares two truth values, so it checks both ways: the danger colour must be used for
        // the failed check and must not be used for "No updates available."
        QCOMPARE(shown == c().themeNotifier()->state().themeData().extension.danger,
                 server == QLatin1String("unreachable"));
    }

    // No update server: the tab says checks are not set up, and there is no button to press.
    void withoutAServerChecksAreNotSetUp()
    {
        QVERIFY(openPanel());
        selectTab(QStringLiteral("About"));
        QVERIFY(shows(QStringLiteral("updatesNotSetUp")));
        QVERIFY(!prop(QStringLiteral("checkUpdatesButton"), "enabled").toBool());
        // The click is sent although the button is disabled, to show that no check starts and no
        // status appears.
        click(QStringLiteral("checkUpdatesButton"));
        QVERIFY(!c().updatePrompter()->isChecking());
        QVERIFY(!shows(QStringLiteral("updateStatus")));
    }
};

// Supplies main(), which creates the application object and runs the private slots. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
