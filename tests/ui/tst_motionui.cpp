// Motion in the window: a camera set to watch for motion in its settings sheet shows it on its tile while
// a square moves in its picture, the other tile does not; the events sheet lists events with their actions,
// and an event whose recording was deleted outside the app keeps its row without Play.
#include "camera/cameraconfigstore.h"
#include "camera/cameranotifier.h"
#include "camera/camerasettings.h"
#include "camera/eventstore.h"
#include "camera/motionnotifier.h"
#include "camera/motionservice.h"
#include "viewerharness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

// Both ids also go into object names the tests look up: Watched gives "tile_ffmpeg_0", and an
// event row is named by its start time and this id.
const QString Watched = QStringLiteral("ffmpeg_0");
const QString Other = QStringLiteral("ffmpeg_1");

// A square that keeps crossing a still picture.
QString scenario(const QTemporaryDir &dir)
{
    QFile in(camloom::test::TestEnv::scenarioPath(QStringLiteral("two-cameras.txt")));
    in.open(QIODevice::ReadOnly);
    const QString path = dir.filePath(QStringLiteral("scenario.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The pattern line goes in front of the shared two-camera scenario. The square moves 240 px/s
    // and x wraps every 800 px: -80 at t=0, 160 at 1 s, 640 (just out of the picture) at 3 s, and
    // back to -80 after 3.33 s. It is 80 px high from y=140, over a grid that stands still, so it
    // is the one thing that moves.
    file.write("pattern: color=c=0x505050:s=640x360:r=15,drawgrid=w=80:h=80:t=4:c=white@0.5[bg];"
               "color=c=white:s=80x80:r=15[sq];[bg][sq]overlay=x='mod(t*240,800)-80':y=140:eval=frame\n" +
               in.readAll());
    // Returning destroys the QFile, which flushes and closes it, so the text is on disk before the
    // harness gets the path.
    return path;
}

// The sheets are popups: their items live in the window's overlay, under the content item too.
void click(ViewerHarness &h, const QString &name)
{
    // The item is looked up and its centre taken at the moment of the click, so callers first wait
    // until it is there and has stopped moving. A failed check returns from this helper alone; the
    // calling test carries on with the failure recorded.
    QQuickItem *item = h.item(name);
    QVERIFY2(item, qPrintable(name));
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(item));
}

// Saves a picture for a person to look at and checks nothing. Without the environment variable it
// returns at once, so no test may count on the half second it otherwise waits.
void keepShot(ViewerHarness &h, const QString &name)
{
    const QString folder = qEnvironmentVariable("CAMLOOM_TEST_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(500); // a sheet that just opened fades in
    h.window()->grabWindow().save(QDir(folder).filePath(name));
}

} // namespace

// Each test builds its own harness and scenario file. The event counts hold only if the store
// starts empty: one test expects exactly the event it caused, another puts in two and ends with
// one.
class TestMotionUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the variable is set before any harness is
    // built.
    void initTestCase() { qputenv("CAMLOOM_AUDIO_SYSTEM", "none"); }

    void tileShowsMotionOfAWatchedCamera()
    {
        // Declared before the harness so that it is destroyed after it: the scenario file outlives
        // the window that was started from it.
        QTemporaryDir dir;
        ViewerHarness h(scenario(dir), {1000, 700});
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QTRY_VERIFY_WITH_TIMEOUT(!cameras->state().isLoading && cameras->cameraIds().size() == 2, 20000);
        cameras->setActiveCameras({Watched, Other});

        h.container().cameraSettings()->requestSheet(Watched);
        QTRY_VERIFY(h.item(QStringLiteral("motion_medium")));
        click(h, QStringLiteral("motion_medium"));
        QObject *sheet = h.window()->findChild<QObject *>(QStringLiteral("cameraSettingsSheet"));
        QVERIFY(sheet);
        QQuickItem *record = h.item(QStringLiteral("recordOnMotionRow"));
        // Being visible is not enough: while the sheet is still opening the row can move, and the
        // click below uses a fixed point 18 px from its right edge.
        QTRY_VERIFY(record->isVisible() && sheet->property("opened").toBool());
        // The switch sits at the row's right end.
        QTest::mouseClick(h.window(), Qt::LeftButton, {},
                          record->mapToScene(QPointF(record->width() - 18, record->height() / 2)).toPoint());
        // Shows that the click really hit the switch, before Save closes the matter.
        QVERIFY(sheet->property("chosenRecordOnMotion").toBool());
        keepShot(h, QStringLiteral("motion-sheet.png"));
        click(h, QStringLiteral("cameraSettingsSave"));

        QQuickItem *watchedChip =
            ViewerHarness::findIn(h.item(QStringLiteral("tile_") + Watched), QStringLiteral("motionChip"));
        QQuickItem *otherChip =
            ViewerHarness::findIn(h.item(QStringLiteral("tile_") + Other), QStringLiteral("motionChip"));
        // The chips exist whether or not there is motion, so what tells the two tiles apart is
        // visibility, not presence.
        QVERIFY(watchedChip && otherChip);
        QTRY_VERIFY_WITH_TIMEOUT(watchedChip->isVisible(), 20000);
        QVERIFY(!otherChip->isVisible());
        QVERIFY(!h.container().motion()->isWatching(Other));
        keepShot(h, QStringLiteral("motion-tile.png"));

        // Recording has to be under way before motion is switched off below, as the event is then
        // expected to name a file.
        QTRY_VERIFY_WITH_TIMEOUT(h.container().motion()->isRecording(Watched), 10000);

        // Switched off again: the tile no longer shows it, and the camera is no longer watched.
        CameraSettings *settings = h.container().cameraSettings();
        settings->save(Watched, {{QStringLiteral("motion"), QStringLiteral("off")}});
        QTRY_VERIFY_WITH_TIMEOUT(!watchedChip->isVisible(), 10000);
        QVERIFY(!h.container().motion()->isWatching(Watched));
        // The motion going on when it was switched off ended there, and keeps its recording.
        const QList<MotionEvent> events = h.container().events()->events();
        // One event, although the square is out of the picture for about a third of a second in
        // each pass.
        QCOMPARE(events.size(), 1);
        QVERIFY(events.first().endMs >= events.first().startMs);
        QVERIFY(!events.first().file.isEmpty());
        // The QFileInfo is built anew at each try; one kept across tries could go on answering
        // with a cached size.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(events.first().file).size() > 0, 10000);
    }

    void maskDrawnOnThePictureIsSaved()
    {
        QTemporaryDir dir;
        ViewerHarness h(scenario(dir), {1000, 900});
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QTRY_VERIFY_WITH_TIMEOUT(!cameras->state().isLoading && cameras->cameraIds().size() == 2, 20000);
        cameras->setActiveCameras({Watched});
        h.container().cameraSettings()->requestSheet(Watched);
        QObject *sheet = h.window()->findChild<QObject *>(QStringLiteral("cameraSettingsSheet"));
        QTRY_VERIFY(sheet && sheet->property("opened").toBool());
        click(h, QStringLiteral("motion_high"));
        QTRY_VERIFY(h.item(QStringLiteral("motionMaskButton"))->isVisible());
        click(h, QStringLiteral("motionMaskButton"));
        QQuickItem *editor = h.item(QStringLiteral("motionMaskEditor"));
        // The drag points are fractions of the editor's size, so it must have its height first.
        // Above 100 px, rounding a point to a whole pixel shifts it by at most 0.005 of the
        // height, well within the 0.02 allowed below.
        QTRY_VERIFY(editor->isVisible() && editor->height() > 100);
        QTest::qWait(300); // the sheet settles around the editor
        const auto at = [&](double x, double y) {
            return editor->mapToScene(QPointF(editor->width() * x, editor->height() * y)).toPoint();
        };
        QTest::mousePress(h.window(), Qt::LeftButton, {}, at(0.1, 0.2));
        // Five steps of 0.06 lead from (0.1, 0.2) to (0.4, 0.5), where the button is released: a
        // rectangle 0.3 wide and 0.3 high.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(h.window(), at(0.1 + 0.06 * step, 0.2 + 0.06 * step));
        QTest::mouseRelease(h.window(), Qt::LeftButton, {}, at(0.4, 0.5));
        QTRY_VERIFY(ViewerHarness::findIn(editor, QStringLiteral("maskRect_0")));
        keepShot(h, QStringLiteral("motion-mask.png"));
        click(h, QStringLiteral("cameraSettingsSave"));

        // Configurations are stored under the device's key, not under the camera id used for
        // tiles.
        const QString key = cameras->state().device(Watched)->key();
        QTRY_VERIFY(h.container().cameraConfigs()->config(key).motionMask.size() == 1);
        const QRectF rect = h.container().cameraConfigs()->config(key).motionMask.first();
        QVERIFY2(qAbs(rect.x() - 0.1) < 0.02 && qAbs(rect.y() - 0.2) < 0.02 &&
                     qAbs(rect.width() - 0.3) < 0.02 && qAbs(rect.height() - 0.3) < 0.02,
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())));
        // One Save stores the sensitivity along with the mask.
        QCOMPARE(h.container().cameraConfigs()->config(key).motionSensitivity, MotionSensitivity::High);
    }

    void eventsSheetOffersWhatEachEventStillHas()
    {
        QTemporaryDir dir;
        ViewerHarness h(scenario(dir), {1000, 700});
        QVERIFY(h.ready());
        const QString kept = dir.filePath(QStringLiteral("Porch_motion_1.mp4"));
        const QString gone = dir.filePath(QStringLiteral("Porch_motion_2.mp4"));
        for (const QString &path : {kept, gone}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Any bytes will do: the test checks that the files exist and which URL is opened, and
            // plays nothing.
            file.write("not really a film");
        }
        EventStore *events = h.container().events();
        // The starts are 100 s apart and each event lasts 4 s, so they don't overlap. They must
        // differ, since both rows belong to one camera and only the start keeps their names apart.
        for (const auto &[start, file] :
             {std::pair{qint64(1700000000000), kept}, std::pair{qint64(1700000100000), gone}}) {
            MotionEvent event;
            event.cameraId = Watched;
            event.cameraName = QStringLiteral("Porch");
            event.startMs = start;
            event.endMs = start + 4000;
            event.file = file;
            events->put(event);
        }
        // Removed after the event was stored and before the sheet opens, so the store still names
        // a file that is no longer there.
        QVERIFY(QFile::remove(gone));

        h.container().motionNotifier()->requestSheet();
        const QString keptRow = QStringLiteral("eventRow_1700000000000/") + Watched;
        const QString goneRow = QStringLiteral("eventRow_1700000100000/") + Watched;
        QTRY_VERIFY(h.item(keptRow) && h.item(goneRow));
        keepShot(h, QStringLiteral("motion-events.png"));
        QVERIFY(ViewerHarness::findIn(h.item(keptRow), QStringLiteral("playButton"))->isVisible());
        // The button is still found in the row, only hidden.
        QVERIFY(!ViewerHarness::findIn(h.item(goneRow), QStringLiteral("playButton"))->isVisible());

        QTest::mouseClick(h.window(), Qt::LeftButton, {},
                          h.centreOf(ViewerHarness::findIn(h.item(keptRow), QStringLiteral("playButton"))));
        QTRY_COMPARE(h.opened(), QList<QUrl>{QUrl::fromLocalFile(kept)});

        // Deleting an event takes its recording along.
        QTest::mouseClick(h.window(), Qt::LeftButton, {},
                          h.centreOf(ViewerHarness::findIn(h.item(keptRow), QStringLiteral("deleteButton"))));
        // The file is checked right after the row has gone, without another wait, so it must be
        // deleted by then.
        QTRY_VERIFY(!h.item(keptRow));
        QVERIFY(!QFile::exists(kept));
        // The event left is the one whose file was removed by hand: losing the recording does not
        // drop the event.
        QCOMPARE(events->events().size(), 1);
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestMotionUi)
#include "tst_motionui.moc"
