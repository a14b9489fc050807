/*
 * Checks that theme state reaches what QML really shows, by reading item properties and by
 * grabbing rendered pixels. Each test function runs against a fresh container published through
 * AppContext, builds a small QML scene in an offscreen window, changes the theme through the
 * container's notifier and looks at the result. Colours fade to their new values, so the tests
 * wait for them, while text size, font family and variant are compared straight after the change.
 * The scenes are locals of the test functions, so their engines are gone before the container they
 * read from is taken down.
 */
#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "appearance/theme.h"
#include "appearance/themenotifier.h"
#include "bundledfonts.h"
#include "testenv.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace camloom;
using camloom::test::waitUntil;

namespace {

// Used both to look the family up in the font database and to compare with what a font resolves
// to, so it has to match the family name inside the font files exactly.
const QString Atkinson = QStringLiteral("Atkinson Hyperlegible");

// A QML snippet shown in its own offscreen window, with its own engine (and so its own Theme).
class Scene
{
public:
    // Builds the snippet, puts its root into the window and shows it. A snippet that fails to load
    // leaves the root null and prints the QML errors; the constructor itself does not fail, so a
    // test has to check ready() before it uses the scene.
    explicit Scene(const QByteArray &qml)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        // The URL is a base for resolving relative names and a label in error messages; the QML
        // text itself comes from the byte array.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        // The created object outlives the component, which is a local here. A root that is not a
        // QQuickItem casts to null and is handled like a failed load.
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root)
            qWarning() << component.errors();
        m_window.resize(320, 240);
        // Sets the visual parent, without which the item would not be painted. Ownership stays
        // with the unique_ptr.
        if (m_root)
            m_root->setParentItem(m_window.contentItem());
        m_window.show();
    }

    // The null check comes first, so a broken snippet fails at once without waiting for the window
    // to be exposed.
    bool ready() { return m_root && QTest::qWaitForWindowExposed(&m_window); }
    QQuickItem *root() const { return m_root.get(); }
    QQuickWindow *window() { return &m_window; }
    // Searches the root's descendants by objectName at any depth, but not the root itself, which
    // root() gives. Returns null when nothing matches. T is needed for popups, which are QObjects
    // but not QQuickItems. The root must exist, so call this after ready().
    template<typename T = QQuickItem> T *item(const char *name) const
    {
        return m_root->findChild<T *>(QString::fromLatin1(name));
    }
    QImage grab() { return m_window.grabWindow(); }

private:
    // The order of these members matters: they are destroyed from last to first, so the root item
    // goes before the window that shows it and before the engine that created it.
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

// Colour at the item's centre, with alpha forced to opaque so that it compares equal to 0xFF...
// literals whatever alpha the grabbed image carries. Scene coordinates are used as image pixels
// directly, which holds at a device pixel ratio of 1.
QRgb pixelAt(const QImage &image, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return image.pixel(centre.toPoint()) | 0xFF000000;
}

// Height and width in pixels of everything in the item's area that differs from the given colour.
QSize inkSize(const QImage &image, QQuickItem *item, QRgb background)
{
    // The item's area in window coordinates, widened to whole pixels. The loops clip it to the
    // image, so an item partly outside the window does not read beyond the edge.
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    // Starting values that the first differing pixel replaces. If bottom is still -1 afterwards,
    // nothing differed.
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QRgb p = image.pixel(x, y);
            const int diff = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                             std::abs(qBlue(p) - qBlue(background));
            // The differences of the three channels are added up, so 96 is for example 32 in each.
            // Faint antialiased edges stay below it and do not widen the measured box.
            if (diff > 96) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // The edges are inclusive, hence the + 1: an icon covering x 200 to 219 gives 219 - 200 + 1 =
    // 20. With no ink the result is a default QSize, for which isEmpty() is true.
    return bottom < 0 ? QSize() : QSize(right - left + 1, bottom - top + 1);
}

// Each channel within two steps: the software renderer sometimes lands a colour one step off.
bool near(const QColor &shown, const QColor &expected)
{
    // Alpha is left out of the comparison.
    return std::abs(shown.red() - expected.red()) <= 2 && std::abs(shown.green() - expected.green()) <= 2 &&
           std::abs(shown.blue() - expected.blue()) <= 2;
}

} // namespace

class TestThemeQml : public QObject
{
    Q_OBJECT

private:
    // Each test function gets its own home and container, so what one changes cannot reach the next.
    std::unique_ptr<test::TestEnv> m_env;
    // Declared after the environment, so it is also destroyed before it if cleanup() has not run.
    std::unique_ptr<AppContainer> m_container;

    // The notifier of the current container. It is the same object that the QML singleton reaches,
    // so a change made here shows in the scenes and the other way round. Valid between init() and
    // cleanup().
    ThemeNotifier *notifier() const { return m_container->themeNotifier(); }

private Q_SLOTS:
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, so it is
    // set once ahead of all the test functions.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // Runs before each test function. The environment is in place before the container is built,
    // and the container is published before a test creates an engine that looks for it.
    void init()
    {
        m_env = std::make_unique<test::TestEnv>();
        m_env->useNoFFmpeg();
        m_container = std::make_unique<AppContainer>(AppOptions{});
        AppContext::setContainer(m_container.get());
    }

    // Undoes init() in reverse: the context lets go of the container before it is destroyed, so no
    // dangling pointer stays behind, and the environment goes last.
    void cleanup()
    {
        AppContext::setContainer(nullptr);
        m_container.reset();
        m_env.reset();
    }

    // Only the app's start-up loads the bundled fonts, so here the font comes from this load alone (unless
    // the machine has it installed).
    void bundledFontIsAvailableAfterLoading()
    {
        // Looked up before loading, since afterwards an installed font and the bundled one can't
        // be told apart. An installed copy weakens the test but does not fail it.
        const bool installedBefore = QFontDatabase::families().contains(Atkinson);
        if (installedBefore)
            qWarning("Atkinson Hyperlegible is installed on this machine; only the bundled load is shown");

        const QStringList added = loadBundledFonts();
        QVERIFY2(added.contains(Atkinson), qPrintable(added.join(u',')));
        QVERIFY(QFontDatabase::families().contains(Atkinson));
        // QFontInfo tells which font is really used. QFont::family() would give back the requested
        // name even if another font had been substituted.
        QCOMPARE(QFontInfo(QFont(Atkinson)).family(), Atkinson);
        QVERIFY(QFontDatabase::styles(Atkinson).contains(QStringLiteral("Bold")));

        // And the dyslexia switch reaches the text.
        Scene scene(R"(
            import QtQuick
            import Camloom
            Item { AppText { objectName: "label"; text: "Hg" } }
        )");
        QVERIFY(scene.ready());
        notifier()->setDyslexiaFont(true);
        // Again through QFontInfo, so the switch has to lead to a font that resolves, not merely
        // to a changed family name.
        QCOMPARE(QFontInfo(scene.item("label")->property("font").value<QFont>()).family(), Atkinson);
    }

    // The UI scale multiplies text sizes and leaves fixed sizes alone, on screen as well as in properties.
    void uiScaleScalesTextOnly()
    {
        Scene scene(R"(
            import QtQuick
            import Camloom
            Rectangle {
                width: 320; height: 240
                color: Theme.background
                AppText { objectName: "label"; x: 10; y: 10; size: 24; text: "Hg" }
                Rectangle { objectName: "icon"; x: 200; y: 10; width: 20; height: 20; color: Theme.accent }
            }
        )");
        QVERIFY(scene.ready());
        QQuickItem *label = scene.item("label");
        QQuickItem *icon = scene.item("icon");
        // The theme's own background, the colour the root rectangle is filled with, so whatever
        // differs from it in an item's area is text or icon.
        const QRgb background = notifier()->state().themeData().extension.background.rgba();

        QCOMPARE(label->property("font").value<QFont>().pixelSize(), 24);
        const double heightBefore = label->height();
        const QImage before = scene.grab();
        const QSize textBefore = inkSize(before, label, background);
        const QSize iconBefore = inkSize(before, icon, background);
        // Guards the ratio checks below: with no text painted, the measured heights would say
        // nothing about scaling.
        QVERIFY(!textBefore.isEmpty());
        QCOMPARE(iconBefore, QSize(20, 20));

        // The new size is compared without waiting: 24 * 1.5 = 36. Unlike the colours, text size
        // has to follow in the same call.
        notifier()->setUiScale(1.5);
        QCOMPARE(label->property("font").value<QFont>().pixelSize(), 36);
        const QImage after = scene.grab();
        const QSize textAfter = inkSize(after, label, background);
        // Two pixels of slack, because font metrics and glyph outlines are rounded to whole pixels
        // and do not grow by exactly 1.5.
        QVERIFY2(std::abs(label->height() - 1.5 * heightBefore) <= 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(heightBefore).arg(label->height())));
        QVERIFY2(std::abs(textAfter.height() - 1.5 * textBefore.height()) <= 2,
                 qPrintable(QStringLiteral("ink %1 -> %2").arg(textBefore.height()).arg(textAfter.height())));
        // Measured on screen as well as by the width property, so a scale applied to the whole
        // scene would be caught even though the property stayed at 20.
        QCOMPARE(inkSize(after, icon, background), QSize(20, 20));
        QCOMPARE(icon->width(), 20.0);
    }

    // Switching family and variant fades; once the fade is over the surface shows the new palette.
    void surfaceShowsNordLightAfterTheFade()
    {
        Scene scene(R"(
            import QtQuick
            import Camloom
            Rectangle {
                objectName: "window"
                width: 320; height: 240
                color: Theme.background
                Rectangle { objectName: "card"; x: 40; y: 40; width: 100; height: 60; color: Theme.surface }
            }
        )");
        QVERIFY(scene.ready());
        QQuickItem *card = scene.item("card");
        QQuickItem *window = scene.root();
        QCOMPARE(pixelAt(scene.grab(), card), 0xFF1E1F29u); // dracula dark surface

        // Family and variant change one after the other, with no event processing in between. The
        // next grab has to show the old surface still, which proves that the fade starts from the
        // old palette.
        notifier()->setFamily(QStringLiteral("nord"));
        notifier()->setVariant(ThemeVariant::light);
        QCOMPARE(pixelAt(scene.grab(), card), 0xFF1E1F29u); // nothing jumps

        // Each poll grabs a new frame, so this follows what is painted and not a property that may
        // run ahead of it.
        QVERIFY(waitUntil([&] { return pixelAt(scene.grab(), card) == 0xFFFFFFFFu; }));
        const QImage image = scene.grab();
        QCOMPARE(pixelAt(image, card), 0xFFFFFFFFu);
        // Point (5, 5) lies outside the card, which starts at (40, 40), so this is the window
        // background. It is read from the same frame as the card.
        QCOMPARE(image.pixel(5, 5) | 0xFF000000, 0xFFECEFF4u);
        Q_UNUSED(window);
    }

    // What views call and read through the QML singletons.
    void qmlInterface()
    {
        Scene scene(R"(
            import QtQuick
            import Camloom
            Item {
                property string variantName: ThemeNotifier.state.variantName
                property int variant: ThemeNotifier.state.variantIndex
                property int familyCount: ThemeNotifier.families.length
                property int cardRadius: Theme.card.radius
                property color buttonText: Theme.elevatedButton.foreground
                property bool dark: Theme.dark
                function chooseLight() { ThemeNotifier.setVariant(1) }
                function storedVariant(): string { return ThemeNotifier.toPrefs().themeVariant }
            }
        )");
        QVERIFY(scene.ready());
        QObject *root = scene.root();
        QCOMPARE(root->property("familyCount").toInt(), 13);
        QCOMPARE(root->property("cardRadius").toInt(), 8);
        QCOMPARE(root->property("buttonText").value<QColor>(), QColor(Qt::black));

        // Goes through QML with a plain number: 1 has to arrive as ThemeVariant::light, and
        // variantIndex has to give the same 1 back.
        QVERIFY(QMetaObject::invokeMethod(root, "chooseLight"));
        QCOMPARE(notifier()->state().variant, ThemeVariant::light);
        QCOMPARE(root->property("variantName").toString(), QStringLiteral("light"));
        QCOMPARE(root->property("variant").toInt(), 1);
        QCOMPARE(root->property("dark").toBool(), false);
        // The button text is a colour and fades from black to white, so it is waited for, while
        // the name, index and dark flag above have to be right at once.
        QVERIFY(waitUntil([&] { return root->property("buttonText").value<QColor>() == QColor(Qt::white); },
                          2000));
        QString stored;
        // The ": string" return type in the snippet lets the result be taken as a QString; a QML
        // function without it returns a QVariant.
        QVERIFY(QMetaObject::invokeMethod(root, "storedVariant", Q_RETURN_ARG(QString, stored)));
        QCOMPARE(stored, QStringLiteral("light"));
    }

    // A pick is reported, but the shown choice follows only the view's selected value.
    void dropdownReportsPicksAndShowsTheSelection()
    {
        Scene scene(R"(
            import QtQuick
            import Camloom
            Item {
                width: 320; height: 240
                property var picked: []
                AppDropdown {
                    objectName: "dropdown"
                    x: 10; y: 10; width: 200
                    items: [{ value: "a", label: "Alpha" }, { value: "b", label: "Beta" }]
                    selectedValue: "b"
                    onActivated: value => picked = picked.concat([value])
                }
            }
        )");
        QVERIFY(scene.ready());
        QQuickItem *dropdown = scene.item("dropdown");
        // An empty name matches any object, so this takes the dropdown's first direct child. The
        // inherits() check below makes sure that it is the combo box, whose C++ class is private
        // to Qt.
        QObject *combo = dropdown->findChild<QObject *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(combo && combo->inherits("QQuickComboBox"));
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Beta"));

        // The dropdown sits at (10, 10), so the click lands 50 pixels in from its left edge and 15
        // down from its top.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(60, 25));
        QObject *popup = combo->property("popup").value<QObject *>();
        QVERIFY(popup);
        // Rows take clicks once the popup has finished opening.
        QVERIFY(waitUntil([&] { return popup->property("opened").toBool(); }));
        QQuickItem *popupItem = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(popupItem && popupItem->isVisible() && popupItem->height() > 0);
        // Twenty pixels below the top of the list falls in its first row, "Alpha", whose value is
        // "a".
        const QPointF firstRow = popupItem->mapToScene(QPointF(popupItem->width() / 2, 20));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, firstRow.toPoint());

        QVERIFY(waitUntil([&] { return scene.root()->property("picked").toList().size() == 1; }, 2000));
        QCOMPARE(scene.root()->property("picked").toList().first().toString(), QStringLiteral("a"));
        // The view has not changed selectedValue, which is still "b", so the box must go on
        // showing "Beta" although "a" was picked.
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Beta"));

        dropdown->setProperty("selectedValue", QStringLiteral("a"));
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Alpha"));
        dropdown->setProperty("selectedValue", QStringLiteral("missing"));
        // A value that no item has clears the selection; it must not leave the previous choice
        // showing.
        QCOMPARE(combo->property("currentIndex").toInt(), -1);
    }

    // The switch reports a press but moves only when the state it shows changes.
    void switchRowMovesWithTheStateOnly()
    {
        Scene scene(R"(
            import QtQuick
            import Camloom
            Item {
                width: 320; height: 240
                property int toggles: 0
                property bool lastValue: false
                AppSwitchRow {
                    objectName: "row"
                    width: 300
                    title: "Enable LAN Sharing"; subtitle: "Off"
                    onToggled: on => { toggles++; lastValue = on }
                }
            }
        )");
        QVERIFY(scene.ready());
        QQuickItem *row = scene.item("row");
        QQuickItem *toggle = nullptr;
        for (QQuickItem *child : row->findChildren<QQuickItem *>()) {
            // The switch is found by class name because its C++ type is private to Qt, and at any
            // depth because it may be nested inside the row.
            if (child->inherits("QQuickSwitch"))
                toggle = child;
        }
        QVERIFY(toggle);

        const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(scene.root()->property("toggles").toInt(), 1);
        // The press reports the value asked for, the opposite of the one shown, while the switch
        // itself stays off until the row's checked property is set.
        QCOMPARE(scene.root()->property("lastValue").toBool(), true);
        QCOMPARE(toggle->property("checked").toBool(), false);

        row->setProperty("checked", true);
        QCOMPARE(toggle->property("checked").toBool(), true);
    }

    // Every shared component builds, lays out and paints without a QML warning, and carries its look.
    void componentsBuildCleanly()
    {
        // Set before the scene is built, so warnings from creating and laying out the components
        // count too. The pattern matches every message, and the qWarning calls in this file's own
        // helpers would fail the test as well.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        Scene scene(R"(
            import QtQuick
            import QtQuick.Controls
            import Camloom
            Flow {
                width: 320; height: 240
                AppButton { objectName: "button"; text: "Go" }
                AppOutlinedButton { text: "480p"; textSize: 12 }
                AppTextButton { text: "Rescan"; foreground: Theme.text }
                ToggleChip { objectName: "chip"; text: "2x2"; selected: true }
                ToggleChip { text: "3x3" }
                ToggleChip { text: "Fill"; outlined: false }
                AppTab { text: "Camera"; selected: true }
                SectionTitle { objectName: "title"; text: "Cameras" }
                AppSlider { objectName: "slider"; width: 100; from: 0.1; to: 1.0; divisions: 18; value: 1.0; valueLabel: "100%" }
                AppCard { AppText { text: "inside" } }
                Flickable {
                    width: 40; height: 40; contentHeight: 200
                    ScrollBar.vertical: AppScrollBar { policy: ScrollBar.AlwaysOn }
                }
                AppDialog { objectName: "dialog"; title: "Debug Log"; AppText { text: "body" } }
                Item { AppToolTip { objectName: "tip"; text: "Settings"; delay: 0 } }
            }
        )");
        QVERIFY(scene.ready());
        // A copy of the theme data taken from the notifier. The theme does not change in this
        // test, so no fade can get between it and what is shown.
        const TesselTheme look = notifier()->state().themeData();

        QObject *button = scene.item("button");
        auto *buttonBackground = button->property("background").value<QQuickItem *>();
        QCOMPARE(buttonBackground->property("color").value<QColor>(), look.extension.accent);
        QCOMPARE(buttonBackground->property("radius").toDouble(), 6.0);
        QCOMPARE(button->property("foreground").value<QColor>(), QColor(Qt::black));

        auto *chipBackground = scene.item("chip")->property("background").value<QQuickItem *>();
        QColor fill = look.extension.accent;
        // The selected chip is filled with the accent at a fifth of its opacity: 0.2 * 255 = 51.
        // Comparing rgba() brings both colours down to 8 bits a channel, so finer rounding
        // differences do not matter.
        fill.setAlphaF(0.2);
        QCOMPARE(chipBackground->property("color").value<QColor>().rgba(), fill.rgba());

        const QFont title = scene.item("title")->property("font").value<QFont>();
        QCOMPARE(title.pixelSize(), 13);
        QCOMPARE(title.weight(), QFont::DemiBold);

        // While pressed, the slider shows its value in a bubble in the accent colour.
        QQuickItem *slider = scene.item("slider");
        // The slider is 100 wide and stands at its maximum, so a press at x 95 is close to the
        // handle. The button stays down until the bubble has been checked.
        QTest::mousePress(scene.window(), Qt::LeftButton, {}, slider->mapToScene(QPointF(95, 20)).toPoint());
        QVERIFY(slider->property("pressed").toBool());
        QQuickItem *bubble = nullptr;
        // The bubble has no name to look up, so it is found as the parent of the visible text that
        // shows the value label.
        for (QQuickItem *text : slider->findChildren<QQuickItem *>()) {
            if (text->property("text").toString() == QStringLiteral("100%") && text->isVisible())
                bubble = text->parentItem();
        }
        QVERIFY(bubble);
        // Two pixels in from the left edge at half height, to hit the bubble's fill and not its
        // text.
        QVERIFY(near(scene.grab().pixelColor(bubble->mapToScene(QPointF(2, bubble->height() / 2)).toPoint()),
                     look.extension.accent));
        // Ends the press before the popups open over the slider.
        QTest::mouseRelease(scene.window(), Qt::LeftButton);

        // The popups paint on their own backgrounds.
        QObject *dialog = scene.item<QObject>("dialog");
        QObject *tip = scene.item<QObject>("tip");
        // Both popups are opened through their QML open() method and then waited for, since a
        // popup still in its opening transition may not be painted in its final colour.
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QVERIFY(QMetaObject::invokeMethod(tip, "open"));
        QVERIFY(waitUntil([&] { return dialog->property("opened").toBool(); }));
        QVERIFY(waitUntil([&] { return tip->property("opened").toBool(); }));
        // Inside the bottom padding of each background, clear of text and rounded corners.
        const QImage image = scene.grab();
        // Both popups are checked against the one image grabbed above. A mismatch prints the two
        // colours, because a failed QVERIFY on a bool would not show them.
        const auto showsItsBackground = [&](QObject *popup, const QColor &colour) {
            auto *background = popup->property("background").value<QQuickItem *>();
            const QColor shown = image.pixelColor(
                background->mapToScene(QPointF(background->width() / 2, background->height() - 3)).toPoint());
            if (!near(shown, colour))
                qWarning() << popup->objectName() << "shows" << shown.name() << "instead of" << colour.name();
            return near(shown, colour);
        };
        QVERIFY(showsItsBackground(dialog, look.dialog.background));
        QVERIFY(showsItsBackground(tip, look.toolTip.background));
    }

    // The root window takes its colours, font and base text size from the theme.
    void mainWindowFollowsTheTheme()
    {
        // Main.qml has a window as its root, not an item, so it is loaded by an application engine
        // and not placed in a Scene.
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        // Each engine has its own Theme, so the one behind this window has to be fetched from this
        // engine. The type id is looked up after loading, once the module is registered.
        auto *theme = engine.singletonInstance<Theme *>(qmlTypeId("Camloom", 1, 0, "Theme"));
        QVERIFY(theme);

        notifier()->setFamily(QStringLiteral("nord"));
        notifier()->setVariant(ThemeVariant::light);
        notifier()->setUiScale(2.0);
        // The window colour is exact only when the fade is over; before that it lies between the
        // two palettes.
        QVERIFY(waitUntil([&] { return !theme->isAnimating(); }, 2000));
        QCOMPARE(window->color(), QColor::fromRgba(0xFFECEFF4));
        const QFont font = window->property("font").value<QFont>();
        // Base text size 14 times the scale of 2.0.
        QCOMPARE(font.pixelSize(), 28);
        QCOMPARE(font.family(), theme->fontFamily());
    }
};

QTEST_MAIN(TestThemeQml)
#include "tst_theme_qml.moc"
