// The Sharing tab in a real offscreen window with the app's container: what it shows off and on, that
// the switch drives the share, and that its QR code scans (zxing-cpp) to exactly the address shown.

#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "camera/cameranotifier.h"
#include "items/snackbarcontroller.h"
#include "items/viewhelpers.h"
#include "sharing/streamnotifier.h"
#include "sharing/streamservice.h"
#include "testenv.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// UTF-8 text, the form newer ZXing releases return without being asked.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace camloom;
using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

// The tab alone in a window, on the container of this run. CAMLOOM_SHARE_PORT moves the server off the
// product's port (0: any free port).
class TabScene
{
public:
    // The steps depend on their order: the port override comes before the container, the container
    // is registered before any QML is created, and the tab is loaded before it can be placed in
    // the window. A tab that fails to load does not stop the constructor; it leaves m_root empty,
    // which ready() reports.
    explicit TabScene(const QByteArray &port = "0")
    {
        qputenv("CAMLOOM_SHARE_PORT", port);
        m_container = std::make_unique<AppContainer>(AppOptions{});
        // Set before the component is created, so that QML asking AppContext for the container
        // while it loads already gets the one of this run.
        AppContext::setContainer(m_container.get());
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get(),
                                QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/settings/SharingTab.qml")));
        // create() hands the object to the caller, so m_root owns it. If loading fails, or the
        // root is not a QQuickItem, the cast gives null and the component's errors are printed.
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root)
            qWarning() << component.errors();
        m_window.resize(400, 640);
        m_window.setColor(Qt::darkGray);
        if (m_root) {
            // This sets only the visual parent; m_root still owns the item. A width of 380 at x 10
            // leaves 10 points on either side of the 400 wide window.
            m_root->setParentItem(m_window.contentItem());
            m_root->setWidth(380);
            m_root->setX(10);
        }
        m_window.show();
    }

    // Tears down from user to used: the items go first because their bindings need the engine and
    // the container, then the engine, then the container. Left to the members' own order, the
    // container would outlive neither by design but by chance of declaration.
    ~TabScene()
    {
        m_root.reset();
        m_engine.reset();
        m_container.reset();
        AppContext::setContainer(nullptr);
        qunsetenv("CAMLOOM_SHARE_PORT");
    }

    // Tests call this first. It is false at once when the tab did not load; otherwise it waits for
    // the window to be exposed, which clicks and grabs depend on.
    bool ready() { return m_root && QTest::qWaitForWindowExposed(&m_window); }
    StreamNotifier *notifier() const { return m_container->streamNotifier(); }
    AppContainer &container() const { return *m_container; }
    TestEnv &env() { return m_env; }
    StreamService *service() const { return m_container->streamService(); }
    QQuickWindow *window() { return &m_window; }

    // Searches the whole object tree under the root by objectName and gives null when there is no
    // such object. Hidden items are found too, so a null result means the item does not exist, and
    // visibility has to be checked separately.
    template<typename T = QQuickItem> T *item(const char *name) const
    {
        return m_root->findChild<T *>(QString::fromLatin1(name));
    }

    // The texts on screen, top to bottom as the items were declared.
    QStringList texts() const
    {
        QStringList out;
        collect(m_root.get(), out);
        return out;
    }

    // Clicks the middle of the item with real pointer events, so whatever lies on top there
    // receives them. The item must not be null.
    void click(QQuickItem *item)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre);
    }

    // The switch is found by its C++ class inside its row. inherits() also matches the type a
    // style derives from QQuickSwitch. A missing row gives null.
    QQuickItem *switchControl() const { return findByClass(item("shareSwitchRow"), "QQuickSwitch"); }

    // The item's pixels as the window shows them.
    QImage grab(QQuickItem *item)
    {
        const QImage window = m_window.grabWindow();
        // The grabbed image is in device pixels while item geometry is in points. At a ratio of 2,
        // an item 150 wide at x 115 is cut out as 300 pixels from x 230.
        const qreal ratio = window.devicePixelRatio();
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return window.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toRect());
    }

private:
    // Walks depth first, a parent before its children. An invisible item ends its branch, so
    // nothing beneath it is listed.
    static void collect(QQuickItem *item, QStringList &out)
    {
        if (!item || !item->isVisible())
            return;
        const QVariant text = item->property("text");
        // Buttons and other controls have a text property as well. Counting only the items that
        // draw text keeps a button's label from appearing twice.
        if (text.isValid() && !text.toString().isEmpty() &&
            (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")))
            out.append(text.toString());
        for (QQuickItem *child : item->childItems())
            collect(child, out);
    }

    // Depth first, starting with the item itself; the first match wins. A null item gives null, so
    // callers can pass the result of item() unchecked.
    static QQuickItem *findByClass(QQuickItem *item, const char *className)
    {
        if (!item)
            return nullptr;
        if (item->inherits(className))
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findByClass(child, className))
                return found;
        }
        return nullptr;
    }

    // Declared first, so the environment is set up before the container is made and is destroyed
    // after it.
    TestEnv m_env;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<QQmlEngine> m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

// Both strings are empty when no code could be read.
struct Decoded
{
    QString text;
    QString ecLevel;
};

Decoded decode(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The view refers to the pixels without copying them, so grey has to live until the read is
    // done. The line length is passed because QImage pads rows to four bytes: a row 150 pixels
    // wide takes 152.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    // An unreadable picture gives empty strings instead of failing, so a test can call this
    // repeatedly until the code has been drawn.
    if (!result.isValid())
        return {};
    return {QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel())};
}

} // namespace

// Each test builds its own TabScene, so no container, engine or window carries over from one test
// to the next.
class TestSharingTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The style has to be chosen before the first Qt Quick Controls QML is loaded, hence once,
    // ahead of all tests.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void offShowsTheSwitchAndThePort()
    {
        TabScene scene;
        QVERIFY(scene.ready());
        // The whole list is compared, so an extra, missing or reordered text fails as well. The
        // default port is named even though this run's server is set to another.
        QCOMPARE(scene.texts(),
                 QStringList({QStringLiteral("LAN Share (MJPEG)"), QStringLiteral("Enable LAN Sharing"),
                              QStringLiteral("Off"),
                              QStringLiteral("The share is plain HTTP, visible to anyone on the same network "
                                             "who has the link."),
                              QStringLiteral("Port"), QStringLiteral("Default: 7373"),
                              QStringLiteral("Use port")}));
        // Null, not merely hidden: the box does not exist while the share is off.
        QVERIFY(!scene.item("shareAddressBox"));
        QVERIFY(scene.switchControl());
        QCOMPARE(scene.switchControl()->property("checked").toBool(), false);
    }

    void switchingOnShowsTheAddressAndItsCode()
    {
        TabScene scene;
        QVERIFY(scene.ready());
        scene.click(scene.switchControl());
        QVERIFY(waitUntil([&] { return scene.item("shareAddressBox") != nullptr; }));
        QVERIFY(scene.notifier()->isSharing());
        const QString url = scene.notifier()->url();
        // The run asks for port 0, so the number is known only once the share has started; the
        // address and the status text must both carry this one.
        const int port = scene.service()->config().port;
        QVERIFY(url.startsWith(QStringLiteral("http://")));
        QVERIFY(url.contains(QStringLiteral(":%1/?token=").arg(port)));
        QVERIFY(scene.texts().contains(QStringLiteral("Active on port %1").arg(port)));
        QCOMPARE(scene.switchControl()->property("checked").toBool(), true);
        QCOMPARE(scene.item("shareAddress")->property("text").toString(), url);

        QQuickItem *code = scene.item("shareQrCode");
        QVERIFY(code);
        QCOMPARE(code->width(), 150.0);
        QCOMPARE(code->height(), 150.0);
        QImage picture;
        QVERIFY(waitUntil([&] {
            picture = scene.grab(code);
            // The window is dark grey behind the tab, so a centre pixel of that colour means the
            // code has not been painted yet.
            return !picture.isNull() &&
                   picture.pixelColor(picture.width() / 2, picture.height() / 2) != Qt::darkGray;
        }));
        // Black on white, with a white margin of 10 points all round.
        const qreal ratio = picture.devicePixelRatio();
        const int margin = int(10 * ratio);
        for (int i = 0; i < picture.width(); ++i) {
            // Checks the outermost and innermost line of the margin on all four sides. At a ratio
            // of 1 these are 0, 9, 140 and 149. The second comparison swaps the coordinates and
            // can use the same numbers because the picture is square.
            for (int j : {0, margin - 1, picture.height() - margin, picture.height() - 1}) {
                QCOMPARE(picture.pixelColor(i, j), QColor(Qt::white));
                QCOMPARE(picture.pixelColor(j, i), QColor(Qt::white));
            }
        }
        // Exactly two colours may occur, so smoothed edges between the modules would fail here.
        // The mask drops the alpha byte.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                colours.insert(picture.pixel(x, y) & 0xFFFFFF);
        }
        QCOMPARE(colours, QSet<QRgb>({0x000000, 0xFFFFFF}));

        const Decoded decoded = decode(picture);
        QCOMPARE(decoded.text, url);
        QCOMPARE(decoded.ecLevel, QStringLiteral("L"));
    }

    // The address's context menu shows its panel on every renderer: Material's own menu panel is a
    // shader effect, which draws nothing on Qt Quick's software renderer.
    void addressMenuShowsItsPanel()
    {
        TabScene scene;
        QVERIFY(scene.ready());
        scene.click(scene.switchControl());
        QQuickItem *address = nullptr;
        QVERIFY(waitUntil([&] { return (address = scene.item("shareAddress")) != nullptr; }));
        auto *menu = address->findChild<QObject *>(QStringLiteral("addressMenu"));
        QVERIFY(menu);
        QTest::mouseClick(scene.window(), Qt::RightButton, {},
                          address->mapToScene(QPointF(20, address->height() / 2)).toPoint());
        // A popup counts as opened only when its enter transition has finished, so the panel is
        // not sampled halfway through a fade.
        QVERIFY(waitUntil([&] { return menu->property("opened").toBool(); }));
        auto *panel = menu->property("background").value<QQuickItem *>();
        QVERIFY(panel);
        const QColor colour = panel->property("color").value<QColor>();
        QVERIFY(waitUntil([&] {
            const QImage shown = scene.grab(panel);
            // Samples the middle column near the top edge, three pixels down, for the panel's own
            // colour.
            return !shown.isNull() && shown.pixelColor(shown.width() / 2, 3) == colour;
        }));
    }

    void resetLinkRenewsTextAndCode()
    {
        TabScene scene;
        QVERIFY(scene.ready());
        QVERIFY(scene.notifier()->startSharing());
        QVERIFY(waitUntil([&] { return scene.item("resetShareLink") != nullptr; }));
        const QString before = scene.notifier()->url();
        scene.click(scene.item("resetShareLink"));
        QVERIFY(waitUntil([&] { return scene.notifier()->url() != before; }));
        const QString after = scene.notifier()->url();
        QCOMPARE(scene.item("shareAddress")->property("text").toString(), after);
        // The text is compared directly, but the code needs a new frame, so it is grabbed and
        // decoded until it matches. Until then decode() gives the old address or an empty string,
        // and neither equals the new one.
        QVERIFY(waitUntil([&] { return decode(scene.grab(scene.item("shareQrCode"))).text == after; }));
    }

    void switchingOffRemovesTheBoxAtOnce()
    {
        TabScene scene;
        QVERIFY(scene.ready());
        QVERIFY(scene.notifier()->startSharing());
        QVERIFY(waitUntil([&] { return scene.item("shareAddressBox") != nullptr; }));
        scene.click(scene.switchControl());
        // Checked without waiting: the share must have stopped by the time the click returns. Only
        // the removal of the box is given time, with a limit of its own.
        QVERIFY(!scene.notifier()->isSharing());
        QVERIFY(waitUntil([&] { return scene.item("shareAddressBox") == nullptr; }, 1000));
        QVERIFY(scene.texts().contains(QStringLiteral("Off")));
        QCOMPARE(scene.switchControl()->property("checked").toBool(), false);
    }

    // Another program holds the port: the switch stays off and says why under it, until a start works.
    void failedStartLeavesTheSwitchOffAndSaysWhy()
    {
        auto holder = std::make_unique<QTcpServer>();
        // Without a port argument the system picks a free one. The holder keeps listening for the
        // whole test, so the scene's start on that port has to fail.
        QVERIFY(holder->listen(QHostAddress::AnyIPv4));
        const quint16 port = holder->serverPort();
        TabScene scene(QByteArray::number(port));
        QVERIFY(scene.ready());
        scene.click(scene.switchControl());
        QVERIFY(!scene.notifier()->isSharing());
        QCOMPARE(scene.switchControl()->property("checked").toBool(), false);
        QVERIFY(!scene.item("shareAddressBox"));
        QVERIFY(scene.texts().contains(QStringLiteral("Off")));
        QQuickItem *error = scene.item("shareError");
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->property("text").toString(),
                 QStringLiteral("Port %1 is in use by another program").arg(port));
        // Under the switch, before anything else.
        QTRY_VERIFY(error->mapToScene(QPointF()).y() > scene.switchControl()->mapToScene(QPointF()).y() + 10);
        // texts() lists items in declaration order, so the reason must come directly after "Off"
        // with no other visible text between them.
        QCOMPARE(scene.texts().indexOf(error->property("text").toString()),
                 scene.texts().indexOf(QStringLiteral("Off")) + 1);

        // The way out is under the reason: another port, typed into the port field, starts the share.
        QTcpServer probe;
        // Listening briefly yields a port that is free and differs from the held one; it is closed
        // again so that the share can take it.
        QVERIFY(probe.listen(QHostAddress::AnyIPv4));
        const quint16 free = probe.serverPort();
        probe.close();
        scene.click(scene.item("shareChangePort"));
        QQuickItem *field = scene.item("sharePortField");
        // Keys go to whichever item has the focus, so typing has to wait until the click has moved
        // it to the field.
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : QString::number(free))
            QTest::keyClick(scene.window(), c.toLatin1());
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(scene.notifier()->isSharing());
        QCOMPARE(scene.notifier()->port(), int(free));
        QVERIFY(!error->isVisible());
        scene.notifier()->stopSharing();

        // Outside 1024 to 65535 the field says so and nothing changes.
        field->forceActiveFocus();
        // With the old number selected, the two digits replace it. The field then holds 80, which
        // is below 1024, and the port chosen earlier must remain.
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(scene.window(), '8');
        QTest::keyClick(scene.window(), '0');
        scene.click(scene.item("sharePortApply"));
        QCOMPARE(scene.item("sharePortProblem")->property("text").toString(),
                 QStringLiteral("Choose a port from 1024 to 65535"));
        QCOMPARE(scene.notifier()->chosenPort(), int(free));
    }

    // While sharing, the tab names the camera a viewer sees and the port in use, and copies the link.
    void namesTheCameraAndThePortAndCopiesTheLink()
    {
        TabScene scene;
        // The fake listing is in place before loadDevices() runs. The ids used below follow the
        // device numbers: /dev/video0 is ffmpeg_0 and /dev/video2 is ffmpeg_2.
        scene.env().useFakeFFmpeg(scene.env().writeScenario(
            QStringLiteral("v4l2.txt"), QStringLiteral("mjpeg-sizes: 1280x720\n"),
            QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n  * /dev/video0 [Desk Camera]\n"
                           "    /dev/video2 [Door Camera]\n")));
        QVERIFY(scene.ready());
        CameraNotifier *cameras = scene.container().cameraNotifier();
        // Runs the event loop until the coroutine has finished, so the devices are known before
        // sharing starts.
        QCoro::waitFor(cameras->loadDevices());
        QVERIFY(scene.notifier()->startSharing());
        QVERIFY(waitUntil([&] { return scene.item("sharedCamera") != nullptr; }));
        QCOMPARE(scene.item("sharedCamera")->property("text").toString(),
                 QStringLiteral("No camera is on: the share shows nothing until one is."));
        // With two cameras on and none preferred, the first in the list is the one named.
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_2")});
        QVERIFY(waitUntil([&] {
            return scene.item("sharedCamera")->property("text").toString() ==
                   QStringLiteral("Shows: Desk Camera");
        }));
        // The viewer's selected camera is the one a plain link shows.
        scene.notifier()->setPreferredCameraId(QStringLiteral("ffmpeg_2"));
        QCOMPARE(scene.item("sharedCamera")->property("text").toString(),
                 QStringLiteral("Shows: Door Camera"));

        const int port = scene.service()->config().port;
        // Makes sure the default and the port in use differ, so the two texts cannot be mistaken
        // for each other.
        QVERIFY(port != 7373);
        QVERIFY(scene.texts().contains(QStringLiteral("Default: 7373")));
        QCOMPARE(scene.item("sharePortInUse")->property("text").toString(),
                 QStringLiteral("In use: %1").arg(port));

        // The spy must exist before the click, because the message is expected by the time the
        // click returns; there is no wait for it.
        QSignalSpy messages(SnackBarController::instance(), &SnackBarController::requested);
        scene.click(scene.item("copyShareLink"));
        QCOMPARE(ViewHelpers::clipboardText(), scene.notifier()->url());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Link copied"));
        scene.notifier()->stopSharing();
        cameras->setActiveCameras({});
    }
};

// Supplies main() with the application object and runs the private slots as tests. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSharingTab)
#include "tst_sharingtab.moc"
