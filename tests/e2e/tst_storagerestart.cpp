// Settings across runs of the real app, and start-up when the settings cannot be opened.
// The restart cases run the App's own window entry in child processes of this binary:
// `tst_storagerestart --child-change` pins the window and sets its opacity to 0.4, then quits;
// `tst_storagerestart --child-report` prints what the next start loaded and what the window got.
#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "camera/cameramemory.h"
#include "camera/cameranotifier.h"
#include "camloomapp.h"
#include "platform/qtwindowmanager.h"
#include "platform/windowservice.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "store/box.h"
#include "store/boxcodec.h"
#include "store/crc32.h"
#include "store/damagedcopies.h"
#include "testenv.h"

#include <QDir>
#include <QtEndian>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace camloom;

namespace {

// Each step is awaited in turn, so the exit is requested only after both changes have reported
// back. QCoro tasks start at once and run on when the returned task is dropped, which is why
// runChild can call this without keeping the result.
QCoro::Task<> change(ViewerNotifier *viewer)
{
    const bool pinned = co_await viewer->togglePinAsync();
    const bool faded = co_await viewer->setOpacityAsync(0.4);
    std::printf("%s\n", pinned && faded ? "changed" : "failed");
    std::fflush(stdout);
    QCoreApplication::exit(pinned && faded ? 0 : 1);
}

// Prints the notifier's values beside the real window's, so a setting that was loaded but never
// reached the window shows as a mismatch. Without a window the line ends in onTop=0
// windowOpacity=-1.00, which the parent's comparison rejects.
void report(AppContainer *container)
{
    const ViewerNotifier *viewer = container->viewerNotifier();
    const QWindow *window = container->qtWindowManager()->window();
    std::printf("pinned=%d opacity=%.2f onTop=%d windowOpacity=%.2f\n", int(viewer->pinned()),
                viewer->opacity(), int(window && window->flags().testFlag(Qt::WindowStaysOnTopHint)),
                window ? window->opacity() : -1.0);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

// The grid children: `--child-grid` switches on both cameras, swaps them and picks 3x3; `--child-grid-off`
// turns "Remember cameras" off; `--child-grid-report` prints what the grid shows after the first listing.
int runGridChild(QGuiApplication &app, const QByteArray &mode)
{
    QTimer poll;
    int settled = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        AppContainer *container = AppContext::container();
        if (!container)
            return;
        CameraNotifier *cameras = container->cameraNotifier();
        // Ticks count only once the listing is done and holds two cameras, so settled measures
        // time after the listing. With fewer than two the child never quits by itself, and the 60
        // second limit in run() ends it.
        if (cameras->isLoading() || cameras->state().devices.size() < 2)
            return;
        // A few ticks more, so the remembered grid (if any) is back before anything happens.
        if (++settled == 5) {
            if (mode == "--child-grid") {
                // The order matters: the grid starts as Front, Desk and the swap makes it Desk,
                // Front, which is what the later start has to bring back.
                cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
                cameras->swapCameras(QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1"));
                cameras->setGridLayout(CameraState::GridLayout::Grid3x3);
            } else if (mode == "--child-grid-off") {
                container->cameraMemory()->setEnabled(false);
            } else {
                // Names are printed instead of ids, because an id such as ffmpeg_0 follows the
                // place in the listing and means another camera once the list is reversed.
                QStringList names;
                for (const QString &id : cameras->activeCameraIds())
                    names << cameras->state().device(id).value_or(CameraDevice{}).name;
                std::printf("active=%s layout=%s\n", qPrintable(names.join(QLatin1Char(','))),
                            qPrintable(CameraState::gridLayoutName(cameras->gridLayout())));
                std::fflush(stdout);
            }
        }
        // Ten ticks of 20 ms lie between the action at tick 5 and this point, about 200 ms.
        if (settled == 15) { // the writes have had time to reach the writer thread
            poll.stop();
            QCoreApplication::exit(0);
        }
    });
    poll.start(20);
    return runWindow(app, AppOptions::parse({QStringLiteral("camloom"), QStringLiteral("--capture-backend"),
                                             QStringLiteral("avfoundation")}));
}

int runChild(int argc, char *argv[])
{
    const QByteArray mode = argv[1];
    // The prefix covers all three grid modes, which runGridChild tells apart.
    if (mode.startsWith("--child-grid")) {
        int appArgc = 1;
        QGuiApplication app(appArgc, argv);
        return runGridChild(app, mode);
    }
    // QGuiApplication keeps a reference to the count, so it has to be a variable that lives as
    // long as the application object. A count of 1 also keeps the --child- option away from Qt.
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        AppContainer *container = AppContext::container();
        if (!container || !container->windowService()->isInitialized())
            return;
        if (mode == "--child-change") {
            // The change spans several turns of the event loop, so the timer stops first; another
            // tick would start a second change and flip the pin back.
            poll.stop();
            // What the start-up loading does first; the change then flips the loaded pin.
            container->viewerNotifier()->loadFromStorage();
            change(container->viewerNotifier());
            return;
        }
        // The values are loaded on the first usable tick only. After that each tick looks for an
        // opacity below 1, the sign that the stored 0.4 has arrived. When waited passes 100, about
        // two seconds, the report is made anyway, so a lost setting fails on its text and not on a
        // timeout.
        if (waited++ == 0)
            container->viewerNotifier()->loadFromStorage();
        const QWindow *window = container->qtWindowManager()->window();
        // Give the loaded values a moment to reach the window, then say what is there.
        if ((window && window->opacity() < 1.0) || waited > 100) {
            poll.stop();
            report(container);
        }
    });
    poll.start(20);
    Q_UNUSED(argc);
    return runWindow(app, AppOptions::parse({QStringLiteral("camloom")}));
}

// The outcome of one child process. A code of -1 stands for a crash or a killed child; finished is
// false when the child did not end within the time limit, and the tests check it before they rely
// on the code.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
    bool finished = false;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    result.finished = process.waitForFinished(60000);
    // A child that overruns is killed and waited for, so it cannot hold the settings while later
    // runs need them, and its output so far can still be read.
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray frameOf(const BoxKey &key, const QVariant &value)
{
    QByteArray out;
    BoxCodec::appendFrame(out, key, value);
    return out;
}

// Little-endian bytes, as the store's frames use for both the length in front and the checksum at
// the end.
QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    return QByteArray(b, 4);
}

// Keeps only the program's own messages, so that other lines on stderr do not disturb the count of
// exactly one.
QList<QByteArray> ownLines(const QByteArray &err)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : err.split('\n')) {
        if (line.startsWith("camloom:"))
            lines.append(line);
    }
    return lines;
}

} // namespace

class TestStorageRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pinAndOpacitySurviveARestart()
    {
        // Both children run under this one environment, so the second start reads what the first
        // one stored.
        test::TestEnv env;
        const Run first = run(QCoreApplication::applicationFilePath(), {"--child-change"});
        QVERIFY2(first.finished, first.err.constData());
        QCOMPARE(first.code, 0);
        QCOMPARE(first.out.trimmed(), QByteArray("changed"));

        const Run second = run(QCoreApplication::applicationFilePath(), {"--child-report"});
        QVERIFY2(second.finished, second.err.constData());
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out.trimmed(), QByteArray("pinned=1 opacity=0.40 onTop=1 windowOpacity=0.40"));
    }

    // Two cameras switched on, swapped, 3x3; the next start of the app lists them the other way round and
    // still shows them in the swapped order with 3x3. With "Remember cameras" off, the start after shows
    // none.
    void theGridSurvivesARestart()
    {
        test::TestEnv env;
        const QString header;
        env.useFakeFFmpeg(env.writeScenario(
            QStringLiteral("first.txt"), header,
            QStringLiteral("AVFoundation video devices:\n[0] Front Camera\n[1] Desk Camera\n")));
        const Run first = run(QCoreApplication::applicationFilePath(), {"--child-grid"});
        QVERIFY2(first.finished && first.code == 0, first.err.constData());

        // The reversed listing tells matching by camera from matching by id. The stored order was
        // ffmpeg_1, ffmpeg_0; taken as bare ids it would now give Front, Desk, while the right
        // answer is Desk, Front.
        env.useFakeFFmpeg(env.writeScenario(
            QStringLiteral("second.txt"), header,
            QStringLiteral("AVFoundation video devices:\n[0] Desk Camera\n[1] Front Camera\n")));
        const Run second = run(QCoreApplication::applicationFilePath(), {"--child-grid-report"});
        QVERIFY2(second.finished && second.code == 0, second.err.constData());
        QCOMPARE(second.out.trimmed(),
                 QByteArray("active=Desk Camera,Front Camera layout=GridLayout.grid3x3"));

        // Turning the memory off happens in a run of its own, so the third start shows that both
        // the choice and the emptied grid last beyond the process that made them.
        const Run off = run(QCoreApplication::applicationFilePath(), {"--child-grid-off"});
        QVERIFY2(off.finished && off.code == 0, off.err.constData());
        const Run third = run(QCoreApplication::applicationFilePath(), {"--child-grid-report"});
        QVERIFY2(third.finished && third.code == 0, third.err.constData());
        QCOMPARE(third.out.trimmed(), QByteArray("active= layout=GridLayout.auto"));
    }

    void startupFailuresEndWithOneLine_data()
    {
        // The cause selects the obstacle the test builds: locked, folder or blocked. The line is
        // only the beginning of the expected message, since the rest can hold paths and system
        // texts.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QByteArray>("line");

        const QByteArray running = "camloom: Camloom is already running";
        QTest::newRow("window, another Camloom running") << QStringList{} << "locked" << running;
        // (Listings only read, and run beside another Camloom.)
        QTest::newRow("console, another Camloom running")
            << QStringList{"--snapshot", "ffmpeg_0"} << "locked" << running;
        QTest::newRow("window, a file where the folder belongs")
            << QStringList{} << "blocked" << QByteArray("camloom: Camloom cannot open its settings: ");
        QTest::newRow("console, a folder where the settings box belongs")
            << QStringList{"--list-devices"} << "folder"
            << QByteArray("camloom: Camloom cannot open its settings: Could not open ");
    }

    void startupFailuresEndWithOneLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, cause);
        QFETCH(QByteArray, line);

        test::TestEnv env;
        env.useNoFFmpeg();
        std::shared_ptr<Box> holder;
        if (cause == "locked") {
            // The box stays open in this process until the test returns, so the child finds it
            // taken for its whole run.
            holder = Box::open(StorageService::boxFolder(), QStringLiteral("settings")).box;
            QVERIFY(holder);
        } else if (cause == "folder") {
            QVERIFY(QDir().mkpath(StorageService::boxFolder() + QStringLiteral("/settings.box")));
        } else {
            // A plain file under the folder's own name means the folder can neither be created nor
            // entered.
            QFile blocker(StorageService::boxFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const Run host = run(test::TestEnv::hostBinary(), arguments);
        QVERIFY(host.finished);
        // Above zero, and not just unequal to zero, because run() gives -1 for a crash, which must
        // not pass as an orderly refusal.
        QVERIFY(host.code > 0);
        const QList<QByteArray> lines = ownLines(host.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(line), lines.first().constData());
        // Whatever is in the way is named, with what to do about it.
        if (cause == "folder")
            QVERIFY2(lines.first().endsWith(QFile::encodeName(StorageService::boxFolder()) +
                                            "/settings.box aside (rename or remove it) to start with default "
                                            "settings."),
                     lines.first().constData());
    }

    void damagedSettingsKeepTheirEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("notice");
        QTest::addColumn<bool>("pinnedKept");

        // This frame takes 18 bytes: 4 for the length, 8 for the key, 2 for the value and 4 for
        // the checksum. That is where the offset 18 in the last row comes from.
        const QByteArray pinned = frameOf("pinned", true);
        const QByteArray later = frameOf("autoUpdate", false) + frameOf("shareToken", QStringLiteral("tok"));
        QByteArray flipped = pinned;
        // Index 13 is the last byte of the value, right before the checksum, so the length stays
        // valid and only the checksum can reveal the change.
        flipped[13] = char(flipped[13] ^ 0x01);
        // The body is built by hand because the type 99 belongs to no value the encoder could be
        // given: a key of four characters, then the type byte.
        const QByteArray body = QByteArray::fromHex("0104") + "less" + QByteArray(1, char(99));
        // The length counts the whole frame, itself and the checksum included: 7 bytes of body
        // plus 8 make 15. The checksum is right, so the reader gets past it and stumbles on the
        // type alone.
        QByteArray unknown = u32(quint32(body.size() + 8)) + body;
        unknown += u32(Crc32::compute(unknown));

        QTest::newRow("one flipped bit in the first frame")
            << flipped + later << QByteArray("settings.box: bad frame at offset 0 (checksum does not match)")
            << false;
        QTest::newRow("a length of 0xFFFFFFFF before valid frames")
            << u32(0xFFFFFFFF) + pinned + later
            << QByteArray("settings.box: bad frame at offset 0 (frame length 4294967295 runs past the end")
            << true;
        QTest::newRow("a value of unknown type 99")
            << pinned + unknown + later
            << QByteArray(
                   "settings.box: skipped an unreadable entry at offset 18: Cannot read, unknown typeId: 99")
            << true;
    }

    // A command-line mode over damaged settings: its output stays exactly what it prints on clean ones, the
    // store's lines go to stderr, and every entry the damage did not touch is still there afterwards.
    void damagedSettingsKeepTheirEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, notice);
        QFETCH(bool, pinnedKept);

        test::TestEnv env;
        env.useNoFFmpeg();
        const QString data = StorageService::boxFolder() + QStringLiteral("/settings.box");
        QVERIFY(QDir().mkpath(StorageService::boxFolder()));
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const Run host = run(test::TestEnv::hostBinary(), {"--list-devices"});
        QVERIFY(host.finished);
        QCOMPARE(host.code, 0);
        // The comparison is exact, so a store notice that strayed to stdout would fail here.
        QCOMPARE(host.out, QByteArray("placeholder_no_ffmpeg\tFFmpeg required for desktop cameras\n"));
        QVERIFY2(host.err.contains(QFile::encodeName(StorageService::boxFolder()) + '/' + notice),
                 host.err.constData());

        // The file is read again after the host has ended, so these checks see what is on disk and
        // not what the host held in memory.
        const Box::Opened opened = Box::openReadOnly(StorageService::boxFolder(), QStringLiteral("settings"));
        QVERIFY(opened.box);
        QCOMPARE(opened.box->get("autoUpdate"), QVariant(false));
        QCOMPARE(opened.box->get("shareToken"), QVariant(QStringLiteral("tok")));
        QCOMPARE(opened.box->contains("pinned"), pinnedKept);
        QCOMPARE(opened.report.damage.size(), 0);
        // A damaged copy is expected only if the host announced a recovery; otherwise there must
        // be none.
        const bool repaired = host.err.contains("Recovering corrupted box.");
        QCOMPARE(DamagedCopies::list(data).size(), repaired ? 1 : 0);
    }
};

int main(int argc, char *argv[])
{
    // Child modes branch off before any application object exists, since Qt allows one per process
    // and the children need a QGuiApplication. It also keeps QTest from seeing an option it does
    // not know.
    if (argc >= 2 && QByteArray(argv[1]).startsWith("--child-"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestStorageRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storagerestart.moc"
