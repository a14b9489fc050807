/*
 * Runs StartupLoader with real storage and notifiers, a fake window manager and a local update
 * server, and checks what is loaded, in which order, and when an update is asked for. Each test
 * builds its own Fixture, which stores the settings before the loader is made, then starts the
 * loader and waits for hasLoaded. The update check shows in the server's request list and in the
 * snack bar texts the sink collects.
 */
#include "app/startuploader.h"
#include "appearance/themenotifier.h"
#include "audio/audionotifier.h"
#include "audio/audioservice.h"
#include "fakewindowmanager.h"
#include "log/loggingservice.h"
#include "platform/windowservice.h"
#include "settings/settingsnotifier.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "testenv.h"
#include "updates/updateprompter.h"
#include "updatetestserver.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace camloom;
using namespace std::chrono_literals;

namespace {

// The loader's wait before its update check. Tests that expect no further request wait three times
// as long, 900 ms, before they look.
constexpr auto Delay = 300ms;

// Every part the loading touches, on a private settings folder, with the update server on 127.0.0.1.
struct Fixture
{
    // Members are destroyed in reverse order, so the order here matters: the loader goes before
    // the parts it points to, and the folder goes last, after the storage that uses it.
    QTemporaryDir dir;
    UpdateTestServer server;
    LoggingService log;
    StorageService storage;
    test::FakeWindowManager windowManager;
    WindowService window{&log, &windowManager};
    ThemeNotifier theme;
    ViewerNotifier viewer{&storage, &window, &log};
    SettingsNotifier settings{&storage};
    AudioService audioService{&log};
    AudioNotifier audio{&audioService};
    QNetworkAccessManager network;
    // The server address is read through a callback, because the constructor body stores it only
    // after this member is built.
    UpdatePrompter updates{
        &network,
        [this] { return storage.getSetting<QString>(UpdateService::ServerUrlKey).value_or(QString()); },
        {}};
    QList<QString> snackBars;
    // Stands for the interface: the pending update check depends on this object staying alive.
    QObject root;
    std::unique_ptr<StartupLoader> loader;

    explicit Fixture(const QVariantMap &settingsBox = {}, const QVariantMap &themes = {})
    {
        if (!storage.init(dir.path()).ok())
            qFatal("settings did not open");
        QVariantMap all = settingsBox;
        // Inserted after the caller's settings, so the local server's address replaces any they
        // contain.
        all.insert(UpdateService::ServerUrlKey, server.baseUrl());
        // Each write is waited for, so everything is stored before the loader exists.
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            QCoro::waitFor(storage.setSetting(it.key(), it.value()));
        if (!themes.isEmpty())
            QCoro::waitFor(storage.saveThemePrefs(themes));
        server.answerJson(R"({"update_available": true, "latest_version": "4.1.0"})");
        updates.setSnackBarSink([this](const UpdatePrompter::SnackBar &bar) { snackBars << bar.text; });
        loader = std::make_unique<StartupLoader>(
            StartupLoader::Parts{&storage, &theme, &viewer, &settings, &audio, &updates}, Delay);
    }

    // start() only queues the work, so the loading happens during the wait; false means it did not
    // finish in time.
    bool load()
    {
        loader->start(&root);
        return test::waitUntil([this] { return loader->hasLoaded(); });
    }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingStoredGivesDefaultsAndOneCheckAfterTheDelay()
    {
        Fixture f;
        QElapsedTimer clock;
        // Started before the load, so the time measured below covers loading as well as the delay.
        // The least accepted is 270 ms, nine tenths of 300.
        clock.start();
        QVERIFY(f.load());
        QCOMPARE(f.theme.state(), ThemeState{});
        QVERIFY(!f.viewer.state().gridColumns);
        QVERIFY(f.viewer.autoHideControls());
        QCOMPARE(f.settings.state(), AppSettings{});
        QCOMPARE(f.audio.selectedInputId(), QStringLiteral("default_input"));
        // Loading by itself sends nothing; the first request belongs to the delayed check.
        QVERIFY(f.server.requests().isEmpty());

        QVERIFY(test::waitUntil([&] { return f.server.requests().size() == 1; }));
        // Timers may fire a little early; the check still waits about the whole delay.
        QVERIFY2(clock.elapsed() >= Delay.count() * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        // The request reaches the server before its answer is back and shown, so the text needs a
        // wait of its own.
        QVERIFY(test::waitUntil([&] { return f.snackBars.size() == 1; }));
        QCOMPARE(f.snackBars.first(), QStringLiteral("Update available: v4.1.0"));

        // Once per run, however often the start is asked for.
        f.loader->start(&f.root);
        // Long enough for a second check to show up, had the second start scheduled one.
        QTest::qWait(int(Delay.count()) * 3);
        QCOMPARE(f.server.requests().size(), 1);
    }

    void autoUpdateStoredFalseMakesNoRequest()
    {
        Fixture f({{QStringLiteral("autoUpdate"), false}});
        QVERIFY(f.load());
        QVERIFY(!f.settings.autoUpdate());
        // The flag shows the decision itself; the quiet 900 ms after it show that no request went
        // out by another way.
        QVERIFY(!f.loader->isUpdateCheckScheduled());
        QTest::qWait(int(Delay.count()) * 3);
        QVERIFY(f.server.requests().isEmpty());
    }

    void interfaceGoneBeforeTheDelayMakesNoRequest()
    {
        Fixture f;
        // A root of its own rather than the fixture's, because it has to be destroyed in the
        // middle of the test.
        auto root = std::make_unique<QObject>();
        f.loader->start(root.get());
        QVERIFY(test::waitUntil([&] { return f.loader->hasLoaded(); }));
        // Makes sure a check was pending, so the silence below is due to the root's end and not to
        // a check that was never planned.
        QVERIFY(f.loader->isUpdateCheckScheduled());
        root.reset();
        QTest::qWait(int(Delay.count()) * 3);
        QVERIFY(f.server.requests().isEmpty());
    }

    // Theme first, then the viewer, then the app settings, then the audio devices; the update decision
    // reads the app settings only after they are loaded.
    void loadsInOrder()
    {
        Fixture f({{QStringLiteral("gridColumns"), qint64(3)}, {QStringLiteral("autoUpdate"), false}},
                  {{QStringLiteral("themeFamily"), QStringLiteral("nord")},
                   {QStringLiteral("themeVariant"), QStringLiteral("light")},
                   {QStringLiteral("dyslexiaFont"), false},
                   {QStringLiteral("uiScale"), 1.25}});
        QStringList order;
        connect(&f.theme, &ThemeNotifier::stateChanged, this, [&] { order << QStringLiteral("theme"); });
        connect(&f.viewer, &ViewerNotifier::stateChanged, this, [&] { order << QStringLiteral("viewer"); });
        connect(&f.settings, &SettingsNotifier::stateChanged, this,
                [&] { order << QStringLiteral("settings"); });
        connect(&f.audio, &AudioNotifier::stateChanged, this, [&] { order << QStringLiteral("audio"); });
        f.loader->start(&f.root);
        QVERIFY(order.isEmpty()); // queued, not run inside start()
        // Both are awaited because the whole list is compared next, and it would be short if the
        // audio change came after hasLoaded.
        QVERIFY(test::waitUntil(
            [&] { return f.loader->hasLoaded() && order.contains(QStringLiteral("audio")); }));
        // An exact match, so a notifier that signals twice fails the test just as a wrong order
        // does.
        QCOMPARE(order, (QStringList{"theme", "viewer", "settings", "audio"}));
        QCOMPARE(f.theme.state().familyId, QStringLiteral("nord"));
        QCOMPARE(f.theme.state().variant, ThemeVariant::light);
        QCOMPARE(f.theme.state().uiScale, 1.25);
        // Stored as a qint64; QVariant compares numbers by value, so an int 3 matches it.
        QCOMPARE(f.viewer.gridColumns(), QVariant(3));
        // autoUpdate was stored as false, so a scheduled check would mean the decision was taken
        // before the settings were loaded.
        QVERIFY(!f.loader->isUpdateCheckScheduled());
    }
};

// A QCoreApplication is enough here: timers, queued calls and the network need no screen.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
