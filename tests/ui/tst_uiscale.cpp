// The UI scale in the whole app's 1200x800 window: at 100, 150 and 200 % every tab of the settings panel
// and the top bar keep all their text and controls in view. No text is elided (but a path shortened in its
// middle on purpose, whose tip shows it whole), none runs past the panel's
// edge or out of its control, every control lies inside the panel's width, the panel scrolls to reach
// what is below, and the chosen tab stays in view in a strip that shows it scrolls.

#include "appearance/themenotifier.h"
#include "audio/audionotifier.h"
#include "camera/cameranotifier.h"
#include "settings/viewernotifier.h"
#include "sharing/streamnotifier.h"
#include "viewerharness.h"

#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <qcoro/qcorotask.h>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool effectivelyVisible(const QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0;
}

bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
}

bool isControl(const QQuickItem *item)
{
    return item->inherits("QQuickControl") && !item->inherits("QQuickScrollBar");
}

// Where a text's characters reach: its box, or further when they do not fit in it.
QRectF textRect(const QQuickItem *text)
{
    const QRectF box = sceneRect(text);
    const qreal width = std::max(text->width(), text->property("contentWidth").toReal());
    const qreal height = std::max(text->height(), text->property("contentHeight").toReal());
    return QRectF(box.topLeft(), QSizeF(width, height));
}

// Everything wrong with the visible texts and controls under `root`, kept inside `bounds` (horizontally)
// and each text inside the controls that hold it. Items under `skip` (a strip that scrolls sideways) are
// not held to the bounds.
void check(const QQuickItem *root, const QRectF &bounds, const QQuickItem *skip, QStringList &problems,
           QList<const QQuickItem *> controls = {}, bool aside = false)
{
    if (!effectivelyVisible(root))
        return;
    const QString name = root->objectName().isEmpty() ? QString::fromLatin1(root->metaObject()->className())
                                                      : root->objectName();
    const bool scrolledAside = aside || root == skip;
    if (isText(root) && !root->property("text").toString().isEmpty()) {
        const QRectF rect = textRect(root);
        const QString text = root->property("text").toString().left(30);
        if (root->property("truncated").toBool() && root->property("elide").toInt() != Qt::ElideMiddle)
            problems << QStringLiteral("\"%1\" is elided").arg(text);
        if (!scrolledAside && (rect.left() < bounds.left() - 0.5 || rect.right() > bounds.right() + 0.5))
            problems << QStringLiteral("\"%1\" runs past the edge (%2..%3 of %4..%5)")
                            .arg(text)
                            .arg(rect.left())
                            .arg(rect.right())
                            .arg(bounds.left())
                            .arg(bounds.right());
        for (const QQuickItem *control : std::as_const(controls)) {
            if (scrolledAside)
                break;
            const QRectF box = sceneRect(control).adjusted(-0.5, -0.5, 0.5, 0.5);
            if (!box.contains(rect))
                problems << QStringLiteral("\"%1\" sticks out of %2").arg(text, control->objectName());
        }
    }
    if (isControl(root)) {
        const QRectF rect = sceneRect(root);
        if (!scrolledAside && (rect.left() < bounds.left() - 0.5 || rect.right() > bounds.right() + 0.5))
            problems << QStringLiteral("%1 lies outside the width (%2..%3)")
                            .arg(name)
                            .arg(rect.left())
                            .arg(rect.right());
        controls.append(root);
    }
    for (const QQuickItem *child : root->childItems())
        check(child, bounds, skip, problems, controls, scrolledAside);
}

} // namespace

class TestUiScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qputenv("CAMLOOM_SHARE_PORT", "0");
    }

    void everyTabFitsThePanel_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("variant");
        QTest::newRow("100 % dark") << 1.0 << int(ThemeVariant::dark);
        QTest::newRow("150 % dark") << 1.5 << int(ThemeVariant::dark);
        QTest::newRow("200 % dark") << 2.0 << int(ThemeVariant::dark);
        QTest::newRow("100 % light") << 1.0 << int(ThemeVariant::light);
        QTest::newRow("200 % light") << 2.0 << int(ThemeVariant::light);
        QTest::newRow("100 % high contrast") << 1.0 << int(ThemeVariant::highContrast);
        QTest::newRow("200 % high contrast") << 2.0 << int(ThemeVariant::highContrast);
    }

    void everyTabFitsThePanel()
    {
        QFETCH(double, scale);
        QFETCH(int, variant);
        ViewerHarness h;
        QVERIFY(h.ready());
        AppContainer &c = h.container();
        QTRY_VERIFY(!c.cameraNotifier()->state().isLoading && !c.cameraNotifier()->cameraIds().isEmpty());
        // Long texts where the panel shows outside text, and the share running so its tab shows all it has.
        c.cameraNotifier()->setActiveCameras(c.cameraNotifier()->cameraIds());
        QVERIFY(c.streamNotifier()->startSharing());
        QCoro::waitFor(c.audioNotifier()->loadDevices());
        c.viewerNotifier()->setAutoHideControls(false);
        c.themeNotifier()->setUiScale(scale);
        c.themeNotifier()->setVariant(ThemeVariant(variant));
        const QString look =
            QStringLiteral("%1-%2")
                .arg(qRound(scale * 100))
                .arg(QStringList{QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("hicon")}
                         .value(variant));

        h.viewer()->setProperty("showSettings", true);
        QQuickItem *flyout = h.item(QStringLiteral("settingsPanel"));
        QTRY_COMPARE(flyout->x(), 1200.0 - 340.0);
        QQuickItem *panel = flyout->property("item").value<QQuickItem *>();
        const QRectF bounds = sceneRect(flyout);
        QQuickItem *strip = h.item(QStringLiteral("tabStrip"));
        const QString shots = qEnvironmentVariable("CAMLOOM_TEST_SCREENSHOTS");

        const QStringList tabs{QStringLiteral("Camera"),  QStringLiteral("Audio"), QStringLiteral("Display"),
                               QStringLiteral("Sharing"), QStringLiteral("Theme"), QStringLiteral("About")};
        for (qsizetype t = 0; t < tabs.size(); ++t) {
            panel->setProperty("selectedTab", int(t));
            QVERIFY(QQuickTest::qWaitForPolish(h.window()));
            QQuickItem *content = h.item(QStringLiteral("settingsContent"));
            QQuickItem *page = h.item(QStringLiteral("tabContent"));
            QTRY_VERIFY(page->property("status").toInt() == 1); // Loader.Ready

            QStringList problems;
            check(panel, bounds, strip, problems);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(tabs[t] + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));

            // All of the tab can be scrolled to.
            QVERIFY(content->property("contentHeight").toReal() >= page->height());
            // The chosen tab in full view inside the strip, and an arrow when more tabs lie aside.
            QQuickItem *tab = h.item(QStringLiteral("tab_") + tabs[t]);
            const QRectF tabRect = sceneRect(tab);
            const QRectF stripRect = sceneRect(strip);
            QVERIFY2(tabRect.left() >= stripRect.left() - 0.5 && tabRect.right() <= stripRect.right() + 0.5,
                     qPrintable(tabs[t]));
            const qreal hidden = strip->property("contentWidth").toReal() - strip->width();
            QQuickItem *left = h.item(QStringLiteral("tabStripLeft"));
            QQuickItem *right = h.item(QStringLiteral("tabStripRight"));
            QCOMPARE(left->isVisible() || right->isVisible(), hidden > 0.5);
            for (QQuickItem *arrow : {left, right})
                QVERIFY2(!arrow->isVisible() || !sceneRect(arrow).adjusted(1, 0, -1, 0).intersects(tabRect),
                         qPrintable(tabs[t] + QStringLiteral(" lies under an arrow")));

            if (!shots.isEmpty())
                h.window()->grabWindow().save(shots + QStringLiteral("/panel-%1-%2.png").arg(look, tabs[t]));
        }

        // The top bar beside the open panel: everything in it, inside it.
        QQuickItem *bar = h.item(QStringLiteral("topBar"));
        QStringList problems;
        check(bar, sceneRect(bar), nullptr, problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        for (QQuickItem *child : bar->childItems()) {
            for (QQuickItem *control : child->childItems()) {
                if (!effectivelyVisible(control))
                    continue;
                const QRectF rect = sceneRect(control);
                QVERIFY2(rect.top() >= sceneRect(bar).top() - 0.5 &&
                             rect.bottom() <= sceneRect(bar).bottom() + 0.5,
                         qPrintable(control->objectName()));
            }
        }
        c.streamNotifier()->stopSharing();
    }

    void cleanupTestCase() { qunsetenv("CAMLOOM_SHARE_PORT"); }
};

QTEST_MAIN(TestUiScale)
#include "tst_uiscale.moc"
