// The viewer settings controller with real storage and a recording window manager.
#include "fakewindowmanager.h"
#include "log/loggingservice.h"
#include "platform/windowservice.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "store/box.h"
#include "store/boxcodec.h"
#include "store/boxvalue.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace camloom;

namespace {

// One record as it lies in a box file. The box in memory gives one value for a key; these show
// what was really written.
struct Frame
{
    QString key;
    QVariant value;
};

// Returns the frames in file order, with older ones for the same key still among them. A file that
// cannot be opened gives an empty list, so a test that needs data must also check that the list is
// not empty.
QList<Frame> framesIn(const QString &path)
{
    QFile file(path);
    QList<Frame> frames;
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    BoxCodec::scan(file.readAll(), [&](BoxCodec::Frame &&f) { frames.append({f.key.toString(), f.value}); });
    return frames;
}

// Everything the controller talks to, on real files in a private documents folder.
struct Fixture
{
    test::TestEnv env;
    LoggingService log;
    test::FakeWindowManager wm;
    std::unique_ptr<StorageService> storage;
    WindowService window{&log, &wm};
    // Declared last and so destroyed first: the viewer holds plain pointers to the storage, the
    // window service and the log, which all have to outlive it.
    std::unique_ptr<ViewerNotifier> viewer;

    // Puts the given values in the box before the viewer exists. Nothing is loaded here; a test
    // calls loadFromStorage() itself, at the moment it wants to examine.
    explicit Fixture(const QList<QPair<QString, QVariant>> &stored = {})
    {
        open();
        for (const auto &[key, value] : stored)
            storage->settingsBox()->put(key, value).waitForFinished();
        viewer = std::make_unique<ViewerNotifier>(storage.get(), &window, &log);
    }
    void open()
    {
        storage = std::make_unique<StorageService>();
        // Ends the whole program: this also runs from the constructor, where a QVERIFY could not
        // stop the test.
        if (!storage->init().ok())
            qFatal("storage did not open");
    }
    // What the next start of the app finds: the boxes closed and read again from their files.
    void restart()
    {
        // The viewer goes first because it points to the storage. The old storage must then close
        // its boxes before open() reads the same files again.
        viewer.reset();
        storage.reset();
        open();
        viewer = std::make_unique<ViewerNotifier>(storage.get(), &window, &log);
        viewer->loadFromStorage();
    }
    QString settingsFile() const { return env.documents() + QStringLiteral("/Camloom/settings.box"); }
    // Waits until no save is under way. The result belongs in a QVERIFY, because waiting can run
    // out of time.
    bool settled()
    {
        return test::waitUntil([this] { return !viewer->isSaving(); });
    }
};

} // namespace

class TestViewerNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsDefaultsFromAnEmptyBox()
    {
        Fixture f;
        QSignalSpy changed(f.viewer.get(), &ViewerNotifier::stateChanged);
        f.viewer->loadFromStorage();
        // Loading publishes once, even when the record equals the defaults.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.viewer->state(), ViewerSettings());
        QCOMPARE(f.viewer->pinned(), false);
        QCOMPARE(f.viewer->opacity(), 1.0);
        QCOMPARE(f.viewer->fullscreen(), false);
        QVERIFY(BoxValue::isNull(f.viewer->gridColumns()));
        QCOMPARE(f.viewer->autoHideControls(), true);
        QCOMPARE(f.viewer->aspectMode(), ViewerNotifier::AspectRatioMode::Ratio16x9);
        QCOMPARE(f.viewer->globalRotation(), 0);
    }

    void loadsStoredValues_data()
    {
        QTest::addColumn<QVariant>("columns");
        QTest::addColumn<QVariant>("expectedColumns");
        QTest::newRow("3 columns") << QVariant::fromValue(qint64(3)) << QVariant(3);
        QTest::newRow("null is automatic") << BoxValue::null() << BoxValue::null();
        // A grid cannot lay out these; only a hand-edited file holds them.
        QTest::newRow("0 is automatic") << QVariant::fromValue(qint64(0)) << BoxValue::null();
        QTest::newRow("9 is automatic") << QVariant::fromValue(qint64(9)) << BoxValue::null();
    }

    void loadsStoredValues()
    {
        QFETCH(QVariant, columns);
        QFETCH(QVariant, expectedColumns);
        Fixture f(
            {{"pinned", true}, {"opacity", 0.35}, {"gridColumns", columns}, {"autoHideControls", false}});
        f.viewer->loadFromStorage();
        QCOMPARE(f.viewer->pinned(), true);
        QCOMPARE(f.viewer->opacity(), 0.35);
        QVERIFY(BoxValue::same(f.viewer->gridColumns(), expectedColumns));
        QCOMPARE(f.viewer->autoHideControls(), false);
    }

    void everyChangeStoresTheWholeRecord_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("togglePin") << "togglePin";
        QTest::newRow("toggleFullscreen") << "toggleFullscreen";
        QTest::newRow("setOpacity") << "setOpacity";
        QTest::newRow("setGridColumns") << "setGridColumns";
        QTest::newRow("setAutoHideControls") << "setAutoHideControls";
    }

    // Whatever one change touched, all five keys are stored with the record's values and types, and the
    // next start reads the same record back.
    void everyChangeStoresTheWholeRecord()
    {
        QFETCH(QString, change);
        Fixture f;
        f.viewer->loadFromStorage();
        // The methods are called by name through the meta-object, as QML does, so this also shows
        // that they can be reached with these argument types.
        if (change == "setOpacity")
            QMetaObject::invokeMethod(f.viewer.get(), "setOpacity", Q_ARG(double, 0.5));
        else if (change == "setGridColumns")
            QMetaObject::invokeMethod(f.viewer.get(), "setGridColumns", Q_ARG(QVariant, QVariant(2)));
        else if (change == "setAutoHideControls")
            QMetaObject::invokeMethod(f.viewer.get(), "setAutoHideControls", Q_ARG(bool, false));
        else
            QMetaObject::invokeMethod(f.viewer.get(), change.toLatin1().constData());
        // Checked before the save has settled: the record changes at once. It also catches a row
        // whose name matches no method, since then nothing would change.
        QVERIFY(f.viewer->state() != ViewerSettings());
        QVERIFY(f.settled());
        // A copy, because restart() destroys the viewer that holds the record.
        const ViewerSettings changed = f.viewer->state();
        QVERIFY(f.log.entries().size() <= 1); // the window service's own line, if any

        f.restart();
        QCOMPARE(f.viewer->state(), changed);
        // The expected entries with their exact types. Automatic columns are an entry holding
        // null, not an absent one, and a chosen number is stored as a 64-bit integer.
        const QList<QPair<QString, QVariant>> stored{
            {"pinned", QVariant(changed.pinned)},
            {"opacity", QVariant(changed.opacity)},
            {"fullscreen", QVariant(changed.fullscreen)},
            {"gridColumns",
             changed.gridColumns ? QVariant::fromValue(qint64(*changed.gridColumns)) : BoxValue::null()},
            {"autoHideControls", QVariant(changed.autoHideControls)}};
        for (const auto &[key, value] : stored) {
            // Goes to the box itself, since a getter with a fallback would hide a key that was not
            // stored.
            const std::optional<Box::Entry> entry = f.storage->settingsBox()->entry(key);
            QVERIFY2(entry && BoxValue::same(entry->value, value), qPrintable(key));
        }
    }

    void opacityIsStoredAsGivenButLimitedAtTheWindow()
    {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.viewer->setOpacityAsync(0.05)));
        QCOMPARE(f.viewer->opacity(), 0.05);
        // The record and the box keep 0.05, while the window gets the window service's lower limit
        // of 0.1.
        QCOMPARE(f.wm.opacity, 0.1);
        QCOMPARE(f.storage->getSetting<double>("opacity"), std::optional<double>(0.05));
        QVERIFY(f.log.entries().isEmpty());
    }

    void gridColumnsBackToAutomaticIsStoredAsNull()
    {
        Fixture f;
        f.viewer->setGridColumns(3);
        QVERIFY(f.settled());
        QCOMPARE(f.viewer->gridColumns(), QVariant(3));
        // A QVariant holding nullptr is how null arrives from QML; here it means automatic.
        f.viewer->setGridColumns(QVariant::fromValue(nullptr));
        QVERIFY(f.settled());
        QVERIFY(BoxValue::isNull(f.viewer->gridColumns()));
        // The entry is overwritten with a null, type 0, and not deleted. Deleting it would make
        // the dereference here fail.
        QCOMPARE(f.storage->settingsBox()->entry("gridColumns")->type, quint8(0));
    }

    void rotationWrapsAndPublishesNoRecord()
    {
        Fixture f;
        QSignalSpy state(f.viewer.get(), &ViewerNotifier::stateChanged);
        QSignalSpy rotation(f.viewer.get(), &ViewerNotifier::globalRotationChanged);
        f.viewer->rotateGlobal(false);
        // One step back from 0 wraps to 270 instead of going to -90. The step forward after it
        // reaches 360, which wraps to 0.
        QCOMPARE(f.viewer->globalRotation(), 270);
        f.viewer->rotateGlobal();
        QCOMPARE(f.viewer->globalRotation(), 0);
        for (int i = 0; i < 4; ++i)
            f.viewer->rotateGlobal(true);
        QCOMPARE(f.viewer->globalRotation(), 0);
        // One step back, one forward and four more make six signals, though the full turn ends
        // where it began.
        QCOMPARE(rotation.size(), 6);
        QCOMPARE(state.size(), 0);
        // Rotation is kept for the session alone: no change of it reaches the settings file.
        QVERIFY(framesIn(f.settingsFile()).isEmpty());

        QSignalSpy aspect(f.viewer.get(), &ViewerNotifier::aspectModeChanged);
        f.viewer->setAspectMode(ViewerNotifier::AspectRatioMode::Stretch);
        QCOMPARE(aspect.size(), 1);
        QCOMPARE(state.size(), 0);
    }

    void toggleFullscreenPublishesWhatTheWindowReports()
    {
        Fixture f({{"fullscreen", true}});
        f.viewer->loadFromStorage(); // out of step: the record says full screen, the window is not
        // The toggle goes by the window, which says false, and so sends true. Flipping the record
        // instead would have sent false.
        QVERIFY(QCoro::waitFor(f.viewer->toggleFullscreenAsync()));
        QCOMPARE(f.viewer->fullscreen(), true);
        QCOMPARE(f.wm.fullScreen, true);

        f.wm.ignoreFullScreen = true; // a window manager that refuses
        QVERIFY(QCoro::waitFor(f.viewer->toggleFullscreenAsync()));
        // The window is full screen and ignores the request to leave. The record follows what the
        // window says afterwards, not what was asked, and the call still counts as a success.
        QCOMPARE(f.viewer->fullscreen(), true);
        QCOMPARE(f.storage->getSetting<bool>("fullscreen"), std::optional<bool>(true));
    }

    void failedWindowRequestsSkipTheSave()
    {
        Fixture f;
        f.wm.failures.insert("setAlwaysOnTop", "denied");
        QVERIFY(!QCoro::waitFor(f.viewer->togglePinAsync()));
        QCOMPARE(f.viewer->pinned(), true); // published before the window was asked
        // The refused pin stays in the record for this run but is not saved, so the next start
        // does not find it.
        QVERIFY(framesIn(f.settingsFile()).isEmpty());

        f.wm.failures.insert("setFullScreen", "denied");
        // Created after the pin attempt, so the signal from that one is not counted.
        QSignalSpy state(f.viewer.get(), &ViewerNotifier::stateChanged);
        QVERIFY(!QCoro::waitFor(f.viewer->toggleFullscreenAsync()));
        // Unlike the pin, full screen is published after the window has answered, so a refusal
        // changes nothing.
        QCOMPARE(state.size(), 0);
        QVERIFY(framesIn(f.settingsFile()).isEmpty());
        // One line for each of the two failures, both from the viewer: the window service logs no
        // refusals, so nothing is reported twice.
        QCOMPARE(f.log.entries().size(), 2);
        QCOMPARE(f.log.entries().first().message, QStringLiteral("Could not pin the window: denied"));
    }

    // A user who keeps changing the viewer does not grow the settings file without end: it is compacted
    // along the way, and the last choice survives that.
    void manyChangesKeepTheSettingsFileSmall()
    {
        Fixture f;
        constexpr int Changes = 40;
        for (int i = 1; i <= Changes; ++i) {
            // Odd numbers switch it off and even ones on. The default is on, so each of the 40
            // calls is a real change.
            f.viewer->setAutoHideControls(i % 2 == 0);
            // Waiting here makes each change a save of its own; otherwise changes could overlap
            // and the frame count would say less.
            QVERIFY(f.settled());
        }
        const qsizetype frames = framesIn(f.settingsFile()).size();
        // Each save stores five keys, so 40 changes would leave 200 frames without compaction;
        // fewer than 100 must remain. The lower bound guards against an unreadable file, which
        // framesIn() reports as empty.
        QVERIFY2(frames > 0 && frames < Changes * 5 / 2, qPrintable(QString::number(frames)));
        const ViewerSettings last = f.viewer->state();
        f.restart();
        QCOMPARE(f.viewer->state(), last);
        QCOMPARE(f.viewer->autoHideControls(), true);
    }

    // The settings and the window can be ready in either order, and the result has to be the same.
    void loadedPinAndOpacityReachTheWindow_data()
    {
        QTest::addColumn<bool>("loadFirst");
        QTest::newRow("loaded before the window is up") << true;
        QTest::newRow("loaded after the window is up") << false;
    }

    void loadedPinAndOpacityReachTheWindow()
    {
        QFETCH(bool, loadFirst);
        Fixture f({{"pinned", true}, {"opacity", 0.3}, {"fullscreen", true}});
        if (loadFirst)
            f.viewer->loadFromStorage();
        QVERIFY(QCoro::waitFor(f.window.init()).ok());
        if (!loadFirst)
            f.viewer->loadFromStorage();
        // The question about full screen shows that the viewer has started to bring the window and
        // the record together, so the checks below do not come too early.
        QVERIFY(test::waitUntil([&] { return f.wm.calls.contains("isFullScreen"); }));
        // Leaves time for the answer to reach the record, and for a wrongly repeated pin request
        // to show up in the count below.
        QTest::qWait(10);

        QVERIFY(f.wm.alwaysOnTop);
        QCOMPARE(f.wm.opacity, 0.3);
        // Loading and window start-up can both lead to this request; it must be sent once, not
        // once for each.
        QCOMPARE(f.wm.calls.count("setAlwaysOnTop true"), 1);
        // Full screen is not restored; the record follows the window.
        QVERIFY(!f.wm.fullScreen);
        QCOMPARE(f.viewer->fullscreen(), false);
        QCOMPARE(f.viewer->pinned(), true);
    }

    void defaultsNeedNoWindowRequests()
    {
        Fixture f;
        f.viewer->loadFromStorage();
        QVERIFY(QCoro::waitFor(f.window.init()).ok());
        // Waits for the same question as above, because before it the missing requests would prove
        // nothing.
        QVERIFY(test::waitUntil([&] { return f.wm.calls.contains("isFullScreen"); }));
        QVERIFY(!f.wm.calls.contains("setAlwaysOnTop true"));
        // The recorded calls carry their values, so the joined text is searched for the bare name.
        // That finds a setOpacity with any value, even the default 1.0.
        QVERIFY(!f.wm.calls.join(' ').contains("setOpacity"));
        QCOMPARE(f.log.entries().size(), 1); // "Window manager initialized"
    }
};

QTEST_MAIN(TestViewerNotifier)
#include "tst_viewernotifier.moc"
