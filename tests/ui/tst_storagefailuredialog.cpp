// The window shown instead of the viewer when the settings cannot be opened.
#include "appcontext.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

namespace {

QQuickItem *findByText(QQuickItem *item, const QString &text)
{
    if (item->property("text").toString() == text)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findByText(child, text))
            return found;
    }
    return nullptr;
}

} // namespace

class TestStorageFailureDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Using the App library keeps the linker from dropping it, and with it the QML files.
        QVERIFY(!camloom::AppContext::container());
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }

    void choices_data()
    {
        QTest::addColumn<bool>("offerDefaults");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("startWithDefaults");
        QTest::newRow("quit") << false << "Quit" << false;
        QTest::newRow("quit while defaults are offered") << true << "Quit" << false;
        QTest::newRow("start with defaults") << true << "Start with defaults" << true;
    }

    // The message shows as plain text (a path may hold anything); either button closes the window, and
    // start-up reads which one it was.
    void choices()
    {
        QFETCH(bool, offerDefaults);
        QFETCH(QString, button);
        QFETCH(bool, startWithDefaults);

        const QString message = QStringLiteral(
            "Camloom cannot open its settings: Could not open /x/<b>settings.box: Is a directory. "
            "Move /x/<b>settings.box aside (rename or remove it) to start with default settings.");
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties(
            {{QStringLiteral("message"), message}, {QStringLiteral("offerDefaults"), offerDefaults}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/StartupFailureDialog.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Camloom"));
        QQuickItem *label = findByText(window->contentItem(), message);
        QVERIFY(label);
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));

        QQuickItem *defaults = findByText(window->contentItem(), QStringLiteral("Start with defaults"));
        QVERIFY(defaults);
        QCOMPARE(defaults->isVisible(), offerDefaults);

        // The Quit button's face shows on every renderer (Material draws a raised button's face through a
        // shader effect, which Qt Quick's software renderer lacks, and its label is white).
        QQuickItem *quit = findByText(window->contentItem(), QStringLiteral("Quit"));
        QVERIFY(quit);
        const QImage shot = window->grabWindow();
        const QPoint face =
            quit->mapToScene(QPointF(4, quit->height() / 2)).toPoint() * shot.devicePixelRatio();
        auto *faceItem = quit->property("background").value<QQuickItem *>();
        QVERIFY(faceItem);
        QCOMPARE(shot.pixelColor(face), faceItem->property("color").value<QColor>());

        QQuickItem *clicked = findByText(window->contentItem(), button);
        QVERIFY(clicked);
        const QPointF centre = clicked->mapToScene(QPointF(clicked->width() / 2, clicked->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(window->property("startWithDefaults").toBool(), startWithDefaults);
    }
};

QTEST_MAIN(TestStorageFailureDialog)
#include "tst_storagefailuredialog.moc"
