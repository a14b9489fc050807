// Continuous recording and the library as a user sees them in the real window: a camera set to record all
// the time is marked on its tile, a nearly full disk is said on the tile and in a message, and the library
// sheet lists the folder as it is, plays and deletes from it.
#include "camera/archive/recordedfile.h"
#include "camera/archive/recordingkeeper.h"
#include "camera/cameranotifier.h"
#include "camera/continuousnotifier.h"
#include "camera/recordinglibrary.h"
#include "viewerharness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

QList<QQuickItem *> allUnder(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    if (root->objectName() == name && root->isVisible())
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found += allUnder(child, name);
    return found;
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

void click(ViewerHarness &h, QQuickItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(item));
}

bool writeClip(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=320x240:rate=10:duration=2"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-y"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

} // namespace

class TestLibrarySheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pausedForTheDiskOnTileAndInAMessage()
    {
        ViewerHarness h(QStringLiteral("two-cameras.txt"), {1200, 800}, {}, QStringLiteral("testpattern"));
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QVERIFY(QTest::qWaitFor([&] { return !cameras->state().devices.isEmpty(); }, 20000));
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0")});
        ContinuousNotifier *continuous = h.container().continuousNotifier();
        continuous->recordOnly({QStringLiteral("ffmpeg_0")});
        h.container().startContinuousRecording();
        QTRY_VERIFY_WITH_TIMEOUT(continuous->recordingIds().contains(QStringLiteral("ffmpeg_0")), 30000);
        QQuickItem *tile = h.item(QStringLiteral("tile_ffmpeg_0"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(ViewerHarness::findIn(tile, QStringLiteral("continuousText"))),
                                  QStringLiteral("\u25cf CONTINUOUS"), 10000);

        QCoro::waitFor(cameras->startRecording(QStringLiteral("ffmpeg_0")));
        QCOMPARE(cameras->recordingIds(), QStringList{QStringLiteral("ffmpeg_0")});

        // A floor no disk can meet: recording pauses, the one started by hand too, and says why.
        RecordingKeeper *keeper = continuous->keeper();
        RetentionRules rules = keeper->rules();
        const RetentionRules usual = rules;
        rules.floorBytes = qint64(1) << 60;
        keeper->setRules(rules);
        keeper->check();
        QVERIFY(continuous->isPaused());
        const QString reason = continuous->pauseReason();
        QVERIFY(reason.startsWith(QLatin1String("Recording paused: only ")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(ViewerHarness::findIn(tile, QStringLiteral("continuousText"))),
                                  reason, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(h.item(QStringLiteral("snackBarText"))), reason, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!continuous->recordingIds().contains(QStringLiteral("ffmpeg_0")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(cameras->recordingIds().isEmpty(), 10000);

        keeper->setRules(usual);
        keeper->check();
        QVERIFY(!continuous->isPaused());
        QTRY_VERIFY_WITH_TIMEOUT(continuous->recordingIds().contains(QStringLiteral("ffmpeg_0")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(ViewerHarness::findIn(tile, QStringLiteral("continuousText"))),
                                  QStringLiteral("\u25cf CONTINUOUS"), 10000);
    }

    // Files copied in by hand are listed, deleted ones dropped, at each opening; Play and Delete act on
    // the file of their row. A name that looks like markup stays as it is.
    void libraryListsTheFolder()
    {
        ViewerHarness h;
        QVERIFY(h.ready());
        const QString folder = h.container().cameraNotifier()->recordingDirectory();
        QVERIFY(!folder.isEmpty());
        const QString porch = folder + QStringLiteral("/Porch_2024-12-24T18-30-00.mp4");
        const QString marked = folder + QStringLiteral("/<i>Gate<i>_2024-12-25T08-00-00.mp4");
        QVERIFY(writeClip(porch));
        QVERIFY(QFile::copy(porch, marked));

        RecordingLibrary *library = h.container().recordingLibrary();
        Q_EMIT library->openRequested();
        // The sheet is a popup: its list shows once it is open.
        QTRY_VERIFY(h.item(QStringLiteral("libraryList")) &&
                    h.item(QStringLiteral("libraryList"))->isVisible());
        QTRY_COMPARE(library->count(), 2);
        QTRY_COMPARE(allUnder(h.item(QStringLiteral("libraryList")), QStringLiteral("playButton")).size(), 2);
        QStringList sections;
        for (QQuickItem *section :
             allUnder(h.item(QStringLiteral("libraryList")), QStringLiteral("librarySection")))
            sections << textOf(section);
        QCOMPARE(sections, (QStringList{QStringLiteral("<i>Gate<i> \u00b7 2024-12-25"),
                                        QStringLiteral("Porch \u00b7 2024-12-24")}));

        const QList<QQuickItem *> play =
            allUnder(h.item(QStringLiteral("libraryList")), QStringLiteral("playButton"));
        click(h, play.last());
        QTRY_COMPARE(h.opened().size(), 1);
        QCOMPARE(h.opened().last(), QUrl::fromLocalFile(porch));

        QVERIFY(QFile::remove(marked));
        const QString copied = folder + QStringLiteral("/Yard_2024-12-26T07-00-00.mp4");
        QVERIFY(QFile::copy(porch, copied));
        click(h, h.item(QStringLiteral("libraryRefresh")));
        QTRY_COMPARE(library->count(), 2);
        QTRY_COMPARE(allUnder(h.item(QStringLiteral("libraryList")), QStringLiteral("deleteButton")).size(),
                     2);
        // Newest first within a camera, cameras by name: Porch, then Yard.
        const QList<QQuickItem *> remove =
            allUnder(h.item(QStringLiteral("libraryList")), QStringLiteral("deleteButton"));
        click(h, remove.last());
        QTRY_VERIFY(!QFile::exists(copied));
        QVERIFY(QFile::exists(porch));
        QCOMPARE(library->count(), 1);
    }
};

QTEST_MAIN(TestLibrarySheet)
#include "tst_librarysheet.moc"
