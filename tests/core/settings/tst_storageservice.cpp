// The storage service over real box files in a private documents folder.
#include "settings/storageservice.h"
#include "store/box.h"
#include "store/boxvalue.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <vector>

#include <qcoro/qcorotask.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace camloom;

// The tests that open a storage create their TestEnv first. init() without a path uses the Camloom
// folder under the documents folder, which must already be the private one by then, and the
// environment must outlive the storage.
class TestStorageService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesTheFolderAndThreeEmptyBoxes()
    {
        test::TestEnv env;
        const QString folder = env.documents() + QStringLiteral("/Camloom");
        // Without this check the ones below would not prove that init() made the folder.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(StorageService::boxFolder(), folder);

        StorageService storage;
        QVERIFY(storage.init().ok());
        for (const QString name : {"settings", "camera_configs", "themes"}) {
            QVERIFY2(QFileInfo::exists(folder + "/" + name + ".box"), qPrintable(name));
            // Opening writes no defaults: the box files stay at zero bytes, and the lock file lies
            // beside each box under the same base name.
            QCOMPARE(QFileInfo(folder + "/" + name + ".box").size(), 0);
            QVERIFY(QFileInfo::exists(folder + "/" + name + ".lock"));
        }
        // With empty files, every value has to come from the fallback of its key.
        for (const SettingKey &key : SettingKeys::all())
            QVERIFY2(BoxValue::same(storage.value(key), key.fallback), qPrintable(key.name));
        QCOMPARE(storage.getAllThemePrefs(), (QVariantMap{{"themeFamily", "dracula"},
                                                          {"themeVariant", "dark"},
                                                          {"dyslexiaFont", false},
                                                          {"uiScale", 1.0}}));
    }

    void settingsSurviveAReopen()
    {
        // The inner block closes the first storage before the second one opens the same folder, so
        // the values below come from the files.
        test::TestEnv env;
        {
            StorageService storage;
            QVERIFY(storage.init().ok());
            QVERIFY(QCoro::waitFor(storage.setSetting("pinned", true)).ok());
            QVERIFY(QCoro::waitFor(storage.setSetting("opacity", 0.4)).ok());
            QVERIFY(QCoro::waitFor(storage.setSetting("gridColumns", BoxValue::null())).ok());
            // A save may name some of the preferences; these are the two that are checked after
            // the reopen.
            QVERIFY(
                QCoro::waitFor(storage.saveThemePrefs({{"uiScale", 1.25}, {"themeFamily", "nord"}})).ok());
        }
        StorageService storage;
        QVERIFY(storage.init().ok());
        QCOMPARE(storage.getSetting<bool>("pinned"), std::optional<bool>(true));
        QCOMPARE(storage.getSetting<double>("opacity"), std::optional<double>(0.4));
        // A stored null is not the same as a missing entry: storedSetting() returns the null
        // itself, while the typed getter has no number to give and returns nothing.
        QVERIFY(BoxValue::isNull(storage.storedSetting("gridColumns")));
        QVERIFY(!storage.getSetting<qint64>("gridColumns"));
        QCOMPARE(storage.getAllThemePrefs().value("themeFamily"), QVariant("nord"));
        QCOMPARE(storage.getAllThemePrefs().value("uiScale"), QVariant(1.25));
        // The box that no save was meant for is still empty, so the writes went to the right
        // files.
        QCOMPARE(QFileInfo(env.documents() + "/Camloom/camera_configs.box").size(), 0);
    }

    // Each preference is its own entry of its own type, so the next start reads back exactly what was saved.
    void themePrefsComeBackAsSavedAfterAReopen()
    {
        test::TestEnv env;
        // All four values differ from the defaults (dracula, dark, false, 1.0), so a fallback
        // cannot pass for a stored value.
        const QVariantMap prefs{
            {"uiScale", 1.5}, {"dyslexiaFont", true}, {"themeVariant", "light"}, {"themeFamily", "nord"}};
        {
            StorageService storage;
            QVERIFY(storage.init().ok());
            QVERIFY(QCoro::waitFor(storage.saveThemePrefs(prefs)).ok());
        }
        StorageService storage;
        QVERIFY(storage.init().ok());
        // Four keys for four preferences: they are not packed into one map under a single key.
        QCOMPARE(storage.themeBox()->keys().size(), 4);
        for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) {
            // Looks at the entry in the box itself, because the getters would hide a missing or
            // mistyped entry behind its fallback.
            const std::optional<Box::Entry> entry = storage.themeBox()->entry(BoxKey(it.key()));
            QVERIFY2(entry && BoxValue::same(entry->value, it.value()), qPrintable(it.key()));
        }
        QCOMPARE(storage.getAllThemePrefs(), prefs);
    }

    void aLaterThemeSaveLandsAfterAnEarlierOne()
    {
        test::TestEnv env;
        StorageService storage;
        QVERIFY(storage.init().ok());
        // Both saves are started before either is awaited, so the second is asked for without
        // knowing that the first has finished.
        auto first = storage.saveThemePrefs({{"themeFamily", "nord"}, {"themeVariant", "light"}});
        auto second = storage.saveThemePrefs({{"themeFamily", "dracula"}, {"themeVariant", "dark"}});
        QVERIFY(QCoro::waitFor(first).ok());
        QVERIFY(QCoro::waitFor(second).ok());
        storage.themeBox()->flush().waitForFinished();
        QCOMPARE(storage.getAllThemePrefs().value("themeFamily"), QVariant("dracula"));
        QCOMPARE(storage.getAllThemePrefs().value("themeVariant"), QVariant("dark"));
    }

    // Quick changes in the Theme tab: saves overlap with the ones before still writing, and the last choice
    // must win for every key, in memory and in the file. That holds because a save takes all its keys at
    // once, before it returns; saves that went key by key, awaiting each, could interleave on a busy
    // machine and let an earlier save's last keys land over a later one's.
    void overlappingThemeSavesKeepTheLastChoice()
    {
        test::TestEnv env;
        {
            StorageService storage;
            QVERIFY(storage.init().ok());
            const QVariantMap prefs{
                {"themeFamily", "nord"}, {"themeVariant", "light"}, {"dyslexiaFont", true}, {"uiScale", 1.5}};
            QCoro::Task<BoxResult> save = storage.saveThemePrefs(prefs);
            // Compared before the save is awaited: all four values must be in memory as soon as
            // the call returns. A save that took its keys one after another would show a mix here.
            QCOMPARE(storage.getAllThemePrefs(), prefs);
            QVERIFY(QCoro::waitFor(save).ok());
        }
        // What the last of the 40 saves below asks for: i is 39, so odd, which gives nord, light,
        // true and 1.39. The scale is computed with the same expression as in the loop, so the
        // doubles match exactly.
        const QVariantMap last{{"themeFamily", "nord"},
                               {"themeVariant", "light"},
                               {"dyslexiaFont", true},
                               {"uiScale", 1.0 + 39 / 100.0}};
        {
            StorageService storage;
            QVERIFY(storage.init().ok());
            // Keeps the pending saves so that their results can be checked at the end. Awaiting
            // them inside the loop would remove the overlap this test is about.
            std::vector<QCoro::Task<BoxResult>> saves;
            for (int i = 0; i < 40; ++i) {
                // The values flip with every save, so a mix of two neighbours would show, such as
                // nord together with dark.
                const bool odd = i % 2;
                saves.push_back(storage.saveThemePrefs({{"themeFamily", odd ? "nord" : "dracula"},
                                                        {"themeVariant", odd ? "light" : "dark"},
                                                        {"dyslexiaFont", odd},
                                                        {"uiScale", 1.0 + i / 100.0}}));
                // Lets writes that have finished in the meantime be handled between two saves, as
                // in a running app. Without it the saves would just queue up in one go.
                QCoreApplication::processEvents();
            }
            for (QCoro::Task<BoxResult> &save : saves)
                QVERIFY(QCoro::waitFor(save).ok());
            QCOMPARE(storage.getAllThemePrefs(), last);
            storage.themeBox()->flush().waitForFinished();
        }
        StorageService reopened;
        QVERIFY(reopened.init().ok());
        QCOMPARE(reopened.getAllThemePrefs(), last);
    }

    // Only a file this app did not write can hold these; each reads as missing so the default applies.
    void valuesOfAnotherTypeReadAsMissing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("pinned as text") << "pinned" << QVariant("true");
        // The types are strict even among numbers: an integer 1 is no opacity and, in the next
        // row, a double 3.0 is no column count, although both would convert without loss.
        QTest::newRow("opacity as integer") << "opacity" << QVariant(1);
        QTest::newRow("gridColumns as double") << "gridColumns" << QVariant(3.0);
        QTest::newRow("uiScale as text") << "uiScale" << QVariant("big");
        QTest::newRow("themeFamily as bool") << "themeFamily" << QVariant(true);
    }

    void valuesOfAnotherTypeReadAsMissing()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        test::TestEnv env;
        StorageService storage;
        QVERIFY(storage.init().ok());
        SettingKey setting;
        // The row holds just a name; the matching key supplies the box it lives in and the
        // fallback expected below.
        for (const SettingKey &k : SettingKeys::all()) {
            if (k.name == key)
                setting = k;
        }
        // uiScale and themeFamily live in the themes box, the other three in the settings box. A
        // value put in the wrong box would read as missing for the wrong reason.
        Box *box = setting.box == SettingKeys::ThemesBox ? storage.themeBox() : storage.settingsBox();
        // Writes to the box directly, so the value keeps its unexpected type. result() blocks
        // until the write is done.
        QVERIFY(box->put(key, stored).result().ok());
        QVERIFY(BoxValue::same(storage.value(setting), setting.fallback));
    }

    void failedWritesReachTheCaller()
    {
        test::TestEnv env;
        // init() is not called on this one: writing reports Closed and reading gives nothing,
        // without a crash.
        StorageService notOpened;
        QCOMPARE(QCoro::waitFor(notOpened.setSetting("pinned", true)).error, BoxResult::Error::Closed);
        QVERIFY(!notOpened.getSetting<bool>("pinned"));

        StorageService storage;
        QVERIFY(storage.init().ok());
        // A QSize is not a type the box can hold. The error comes back through the task, and the
        // key must not appear in memory either.
        const BoxResult r = QCoro::waitFor(storage.setSetting("pinned", QVariant::fromValue(QSize(1, 1))));
        QCOMPARE(r.error, BoxResult::Error::Unsupported);
        QVERIFY(!storage.settingsBox()->contains("pinned"));
    }

    void openFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("startsWith");
        QTest::addColumn<QString>("inTheWay"); // the path, under the documents folder, to move aside
        // An empty path means there is nothing to move aside: a box in use by another Camloom is
        // in order and has to stay where it is.
        QTest::newRow("another Camloom holds the settings") << "locked"
                                                            << "Camloom is already running"
                                                            << "";
        QTest::newRow("the folder cannot be made") << "file in the way"
                                                   << "Camloom cannot open its settings: "
                                                   << "/Camloom";
        QTest::newRow("a folder where the themes box belongs")
            << "folder for a box"
            << "Camloom cannot open its settings: Could not open "
            << "/Camloom/themes.box";
    }

    // A file in the way is named, with what to do about it; moving it aside lets the settings open with
    // their defaults, and the file stays beside them.
    void openFailuresSayWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, startsWith);
        QFETCH(QString, inTheWay);
        test::TestEnv env;
        // Stays at -1 in the two rows without a lock; further down it tells which ending of the
        // test applies.
        int lockFd = -1;
        if (how == "locked") {
            // What a second Camloom does to the settings box's lock file.
            QDir().mkpath(env.documents() + "/Camloom");
            // A flock belongs to the open file, not to the process. This separate open() therefore
            // shuts out the storage's own attempt although both run in the same process.
            lockFd = ::open(QFile::encodeName(env.documents() + "/Camloom/settings.lock").constData(),
                            O_WRONLY | O_CREAT, 0600);
            QVERIFY(lockFd >= 0);
            // LOCK_NB makes a lock that is already taken fail the test at once instead of blocking
            // it.
            QCOMPARE(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        } else if (how == "file in the way") {
            // A plain file with the folder's name, so the folder cannot be created.
            QFile blocker(env.documents() + "/Camloom");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(env.documents() + "/Camloom/themes.box"));
            // Leaves a file in the folder so that it is not empty. The temporary QFile closes at
            // the end of the statement, but the file stays.
            QVERIFY(QFile(env.documents() + "/Camloom/themes.box/keep").open(QIODevice::WriteOnly));
        }
        StorageService storage;
        const BoxResult r = storage.init();
        QVERIFY(!r.ok());
        QVERIFY(!storage.isReady());
        const QString text = StorageService::failureText(r);
        QVERIFY2(text.startsWith(startsWith), qPrintable(text));
        QVERIFY(!text.contains('\n'));
        QCOMPARE(StorageService::canMoveAside(r), !inTheWay.isEmpty());
        if (lockFd >= 0) {
            // While the lock is held, moving aside is refused. Closing the descriptor on the next
            // line releases the lock.
            QVERIFY(!StorageService::moveAside(r).ok());
            ::close(lockFd);
            // The same storage object opens after its failed attempt, so a caller may simply call
            // init() again.
            QVERIFY(storage.init().ok());
            return;
        }
        const QString path = env.documents() + inTheWay;
        // The advice must end with the exact path of this row, either the Camloom entry itself or
        // the themes.box inside it.
        QVERIFY2(text.endsWith(
                     QStringLiteral(" Move %1 aside (rename or remove it) to start with default settings.")
                         .arg(path)),
                 qPrintable(text));
        QVERIFY(StorageService::moveAside(r).ok());
        QVERIFY(storage.init().ok());
        QCOMPARE(storage.getAllThemePrefs().value("themeFamily"), QVariant("dracula"));
        // The entry moved aside stays in the same parent folder under its old name plus
        // ".damaged-" and a suffix. AllEntries is needed because one row moves a file and the
        // other a folder.
        const QStringList kept = QFileInfo(path).absoluteDir().entryList(
            {QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries);
        QCOMPARE(kept.size(), 1);
        // The themes.box path must be an ordinary file again. In the other row the path is now the
        // Camloom folder, so the file check does not apply.
        QVERIFY(QFileInfo(path).isFile() || how == "file in the way");
    }
};

QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storageservice.moc"
