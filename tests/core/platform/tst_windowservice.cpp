// The window service: which requests reach the window manager, in which order, and what is logged;
// then the Qt window manager on a real (offscreen) window.
#include "fakewindowmanager.h"
#include "log/loggingservice.h"
#include "platform/qtwindowmanager.h"
#include "platform/windowservice.h"
#include "testenv.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace camloom;
using camloom::test::FakeWindowManager;

namespace {

// Flattens the log to one "[tag] message" string per entry, in log order, so one QCOMPARE checks
// tags, texts and order together.
QStringList messages(const LoggingService &log)
{
    QStringList out;
    for (const LogEntry &entry : log.entries())
        out.append(QStringLiteral("[%1] %2").arg(entry.tag, entry.message));
    return out;
}

} // namespace

class TestWindowService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initShowsThenFocusesWithTheStartupOptions()
    {
        LoggingService log;
        FakeWindowManager wm;
        // The service gets plain pointers to the log and the manager. Both are declared before it,
        // so they are destroyed after it; the other tests keep this order too.
        WindowService service(&log, &wm);
        QSignalSpy initialized(&service, &WindowService::initialized);

        const WindowReply reply = QCoro::waitFor(service.init());
        QVERIFY(reply.ok());
        QVERIFY(service.isInitialized());
        QCOMPARE(initialized.size(), 1);
        QCOMPARE(messages(log), QStringList{"[WindowService] Window manager initialized"});
        // The reply of init() is not taken as proof that the window already has focus. Comparing
        // the calls before this wait could find "show" or "focus" still absent from the list.
        QVERIFY(camloom::test::waitUntil([&] { return wm.focused; }));
        QCOMPARE(wm.calls,
                 (QStringList{"ensureInitialized",
                              "waitUntilReadyToShow 1200x800 centred min 640x480 #ff000000 \"Camloom\"",
                              "show", "focus"}));
    }

    void failedInitStopsAtTheFailingRequest()
    {
        LoggingService log;
        FakeWindowManager wm;
        wm.failures.insert("waitUntilReadyToShow", "no screen");
        WindowService service(&log, &wm);

        const WindowReply reply = QCoro::waitFor(service.init());
        QCOMPARE(reply.error, QStringLiteral("no screen"));
        QVERIFY(!service.isInitialized());
        QVERIFY(log.entries().isEmpty());
        // Lets the event loop run for 20 ms, so a show request that was wrongly queued would have
        // arrived. Checked at once, its absence would prove little.
        QTest::qWait(20);
        QVERIFY(!wm.calls.contains("show"));
    }

    void toggleFullscreenFlipsWhatTheWindowSays()
    {
        LoggingService log;
        FakeWindowManager wm;
        WindowService service(&log, &wm);

        QVERIFY(QCoro::waitFor(service.toggleFullscreen()).ok());
        QVERIFY(wm.fullScreen);
        QVERIFY(QCoro::waitFor(service.toggleFullscreen()).ok());
        QVERIFY(!wm.fullScreen);
        // Each toggle is a question followed by the opposite of the answer: the window says false,
        // so true is sent, then it says true, so false is sent.
        QCOMPARE(wm.calls,
                 (QStringList{"isFullScreen", "setFullScreen true", "isFullScreen", "setFullScreen false"}));
        QCOMPARE(messages(log),
                 (QStringList{"[WindowService] Fullscreen: true", "[WindowService] Fullscreen: false"}));

        // A failed question means no change and no log line.
        wm.failures.insert("isFullScreen", "gone");
        QCOMPARE(QCoro::waitFor(service.toggleFullscreen()).error, QStringLiteral("gone"));
        // Four calls from the two toggles plus the failed question make five. A sixth would be a
        // setFullScreen sent without knowing the state.
        QCOMPARE(wm.calls.size(), 5);
        QCOMPARE(log.entries().size(), 2);
    }

    void alwaysOnTopIsAskedEvenWhenAlreadySo()
    {
        LoggingService log;
        FakeWindowManager wm;
        WindowService service(&log, &wm);
        QVERIFY(QCoro::waitFor(service.setAlwaysOnTop(false)).ok());
        QVERIFY(QCoro::waitFor(service.setAlwaysOnTop(true)).ok());
        QCOMPARE(wm.calls, (QStringList{"setAlwaysOnTop false", "setAlwaysOnTop true"}));
        QCOMPARE(messages(log), (QStringList{"[WindowService] Always on top: false",
                                             "[WindowService] Always on top: true"}));

        wm.failures.insert("setAlwaysOnTop", "denied");
        QCOMPARE(QCoro::waitFor(service.setAlwaysOnTop(false)).error, QStringLiteral("denied"));
        // The refused request adds no third line: the log tells what the window accepted, not what
        // was asked.
        QCOMPARE(log.entries().size(), 2);
    }

    // The range is 0.1 to 1.0: 0.05 is raised to 0.1, 1.5 is lowered to 1.0 and 0.55 passes
    // unchanged. NaN has its own row because every ordered comparison with it is false, so a plain
    // clamp need not catch it; here it must give an opaque window.
    void opacityIsLimitedHere_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("sent");
        QTest::newRow("0.0") << 0.0 << 0.1;
        QTest::newRow("0.05") << 0.05 << 0.1;
        QTest::newRow("0.55") << 0.55 << 0.55;
        QTest::newRow("1.5") << 1.5 << 1.0;
        QTest::newRow("NaN") << std::nan("") << 1.0;
    }

    void opacityIsLimitedHere()
    {
        QFETCH(double, asked);
        QFETCH(double, sent);
        LoggingService log;
        FakeWindowManager wm;
        WindowService service(&log, &wm);
        QVERIFY(QCoro::waitFor(service.setOpacity(asked)).ok());
        QCOMPARE(wm.opacity, sent);
        QVERIFY(log.entries().isEmpty());
    }

    // The Qt manager gets its window only after start-up began, as the QML root window does.
    void qtWindowManagerDrivesARealWindow()
    {
        LoggingService log;
        QtWindowManager wm;
        WindowService service(&log, &wm);
        // Start-up begins without being awaited. The task is kept so that it can be awaited once
        // the window has been handed over.
        auto init = service.init();

        QWindow window;
        // Set beforehand so that the flag check further down proves start-up removed the hint, not
        // just that it was absent all along.
        window.setFlag(Qt::FramelessWindowHint);
        // Gives init() time to finish wrongly without a window; it must still be waiting when the
        // next line looks.
        QTest::qWait(10);
        QVERIFY(!service.isInitialized());
        wm.setWindow(&window);
        QVERIFY(QCoro::waitFor(init).ok());
        QVERIFY(camloom::test::waitUntil([&] { return window.isVisible(); }));

        QCOMPARE(window.title(), QStringLiteral("Camloom"));
        QCOMPARE(window.size(), QSize(1200, 800));
        QCOMPARE(window.minimumSize(), QSize(640, 480));
        QVERIFY(!window.flags().testFlag(Qt::FramelessWindowHint));
        // Centring is measured against the available area, which leaves out panels and docks. The
        // allowed distance adds both axes, so 2 pixels across and 2 down still pass.
        const QRect screen = window.screen()->availableGeometry();
        // The platform may nudge the frame by a pixel or two.
        QVERIFY((QRect(window.position(), window.size()).center() - screen.center()).manhattanLength() <= 4);

        QVERIFY(QCoro::waitFor(service.toggleFullscreen()).ok());
        QVERIFY(window.windowStates().testFlag(Qt::WindowFullScreen));
        QVERIFY(QCoro::waitFor(service.isFullscreen()).value);
        QVERIFY(QCoro::waitFor(service.toggleFullscreen()).ok());
        QVERIFY(!QCoro::waitFor(service.isFullscreen()).value);

        QVERIFY(QCoro::waitFor(service.setAlwaysOnTop(true)).ok());
        QVERIFY(window.flags().testFlag(Qt::WindowStaysOnTopHint));
        // Changing the window flags must not leave the window hidden.
        QVERIFY(window.isVisible());
        QVERIFY(QCoro::waitFor(service.setOpacity(0.02)).ok());
        // 0.02 lies below the service's lower limit, so the real window gets 0.1.
        QCOMPARE(window.opacity(), 0.1);
    }

    // Calls the manager directly, without the service. With no window set these requests fail at
    // once, unlike init() in the test above, which waits for one.
    void qtWindowManagerWithoutAWindowFails()
    {
        QtWindowManager wm;
        QVERIFY(!QCoro::waitFor(wm.setOpacity(0.5)).ok());
        QVERIFY(!QCoro::waitFor(wm.isFullScreen()).ok());
    }
};

QTEST_MAIN(TestWindowService)
#include "tst_windowservice.moc"
