/*
 * Checks that the app settings are read from storage with a default for each unusable value, and
 * that a change is published before it is stored. Each test opens a StorageService on a temporary
 * folder, puts a SettingsNotifier on top and calls loadFromStorage() before looking at the state.
 * The first test fills the box beforehand and compares the three flags; the second changes one
 * flag, then opens the same folder again to see it come back from the file.
 */
#include "settings/settingsnotifier.h"
#include "settings/storageservice.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;

class TestAppSettings : public QObject
{
    Q_OBJECT

private:
    // A failing QVERIFY returns from this helper, not from the test that called it: the test is
    // marked as failed but runs on.
    static void put(StorageService &storage, const QString &key, const QVariant &value)
    {
        QVERIFY(QCoro::waitFor(storage.setSetting(key, value)).ok());
    }

private Q_SLOTS:
    // What is stored, or the default where nothing usable is.
    void loadsStoredValuesOrDefaults_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("autoLaunch");
        QTest::addColumn<bool>("minimizeToTray");
        QTest::addColumn<bool>("autoUpdate");
        QTest::newRow("nothing stored") << QVariantMap{} << false << false << true;
        QTest::newRow("all stored") << QVariantMap{{"autoLaunch", true},
                                                   {"minimizeToTray", true},
                                                   {"autoUpdate", false}}
                                    << true << true << false;
        QTest::newRow("null is missing")
            << QVariantMap{{"autoUpdate", QVariant::fromValue(nullptr)}} << false << false << true;
        // Nothing is converted: the text "false" does not switch autoUpdate off and the integer 1
        // does not switch autoLaunch on. Both fall back to their defaults, true and false.
        QTest::newRow("another type is missing")
            << QVariantMap{{"autoUpdate", QStringLiteral("false")}, {"autoLaunch", qint64(1)}} << false
            << false << true;
    }

    void loadsStoredValuesOrDefaults()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, autoLaunch);
        QFETCH(bool, minimizeToTray);
        QFETCH(bool, autoUpdate);
        QTemporaryDir dir;
        StorageService storage;
        QVERIFY(storage.init(dir.path()).ok());
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            put(storage, it.key(), it.value());

        SettingsNotifier notifier(&storage);
        QSignalSpy changed(&notifier, &SettingsNotifier::stateChanged);
        notifier.loadFromStorage();
        // Loading publishes once for the whole record, also when nothing was stored and the state
        // stays at its defaults.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(notifier.state().autoLaunch, autoLaunch);
        QCOMPARE(notifier.state().minimizeToTray, minimizeToTray);
        QCOMPARE(notifier.state().autoUpdate, autoUpdate);
    }

    // The switch follows at once; the flag reaches the file and is read back by the next run.
    void autoUpdatePublishesThenStores()
    {
        // The folder outlives both storages. The inner block destroys the first one, so the second
        // has to read the flag from the file and not from memory.
        QTemporaryDir dir;
        {
            StorageService storage;
            QVERIFY(storage.init(dir.path()).ok());
            SettingsNotifier notifier(&storage);
            notifier.loadFromStorage();
            // Starts as true so that the check below also fails if the signal does not come at
            // all.
            bool storedWhenPublished = true;
            connect(&notifier, &SettingsNotifier::stateChanged, this, [&] {
                storedWhenPublished = storage.getSetting<bool>(AppSettings::AutoUpdateKey).has_value();
            });
            // The task is kept and not awaited yet, so the next two checks see the moment when the
            // new value is published but the write is still to be confirmed.
            QCoro::Task<BoxResult> write = notifier.setAutoUpdateAsync(false);
            QCOMPARE(notifier.autoUpdate(), false);
            QVERIFY(!storedWhenPublished);
            QVERIFY(QCoro::waitFor(write).ok());
            QCOMPARE(storage.getSetting<bool>(AppSettings::AutoUpdateKey), std::optional(false));
            // Changing one flag leaves the others in the record as they were.
            QCOMPARE(notifier.state().autoLaunch, false);
        }
        StorageService storage;
        QVERIFY(storage.init(dir.path()).ok());
        SettingsNotifier notifier(&storage);
        notifier.loadFromStorage();
        QCOMPARE(notifier.autoUpdate(), false);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
