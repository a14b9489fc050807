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

    void saysWhyAndQuitCloses()
    {
        const QString message = QStringLiteral("Camloom is already running (its settings in /x are in use).");
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{QStringLiteral("message"), message}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/StartupFailureDialog.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Camloom"));
        QVERIFY(findByText(window->contentItem(), message));

        QQuickItem *quit = findByText(window->contentItem(), QStringLiteral("Quit"));
        QVERIFY(quit);
        const QPointF centre = quit->mapToScene(QPointF(quit->width() / 2, quit->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTRY_VERIFY(!window->isVisible());
    }
};

QTEST_MAIN(TestStorageFailureDialog)
#include "tst_storagefailuredialog.moc"
