// Two cameras in the whole app: one set through its settings sheet to turn 180 degrees and mirror, the
// other only renamed. Both tiles are checked pixel by pixel, before and after the app starts again on the
// same settings, and the settings box is read back as it is on disk.
#include "camera/cameranotifier.h"
#include "camera/camerasettings.h"
#include "store/box.h"
#include "store/boxvalue.h"
#include "viewerharness.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

// The two ids the app gives the cameras of two-cameras.txt; each also names its tile, as in
// "tile_ffmpeg_0".
const QString Turned = QStringLiteral("ffmpeg_0");
const QString Plain = QStringLiteral("ffmpeg_1");

// Red, green / blue, white quarters: any flip or turn moves every colour.
QByteArray quarters()
{
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool right = x >= 160, bottom = y >= 90;
            image.setPixel(x, y,
                           !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                                   : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255)));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // JPEG pictures set end to end form a Motion-JPEG stream, here 30 equal ones, so it does not
    // matter which picture a screenshot catches.
    return jpeg.repeated(30);
}

QString scenario(const QTemporaryDir &dir)
{
    const QString movie = dir.filePath(QStringLiteral("quarters.mjpeg"));
    QFile out(movie);
    out.open(QIODevice::WriteOnly);
    out.write(quarters());
    // Closing writes out what is still buffered, so the movie is complete before a scenario names
    // it.
    out.close();
    QFile in(camloom::test::TestEnv::scenarioPath(QStringLiteral("two-cameras.txt")));
    in.open(QIODevice::ReadOnly);
    const QString path = dir.filePath(QStringLiteral("scenario.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The new line goes in front because a scenario starts with its header lines; after the "---"
    // it would count as part of the device listing.
    file.write("preencoded: " + movie.toUtf8() + "\n" + in.readAll());
    return path;
}

// JPEG and video conversion shift colours a little, so each channel may be off by up to 59. A red
// of (230, 20, 20) still counts as red, while any two of the four test colours differ by 255 in at
// least one channel.
bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 60 && qAbs(a.green() - b.green()) < 60 && qAbs(a.blue() - b.blue()) < 60;
}

// The colours a tile shows at the centres of its four quarters: top left, top right, bottom left, right.
QList<QColor> quarterColours(ViewerHarness &h, const QString &id)
{
    QQuickItem *frame =
        ViewerHarness::findIn(h.item(QStringLiteral("tile_") + id), QStringLiteral("frameView"));
    // An empty list means there is no picture yet. shows() then reports false on the size check,
    // so a waiting caller simply tries again.
    if (!frame || !frame->property("hasFrame").toBool())
        return {};
    const QImage shot = h.window()->grabWindow();
    QList<QColor> colours;
    for (const QPointF at :
         {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        // The centres of the quarters lie far from the colour borders, where compression blends
        // neighbours.
        const QPoint p =
            frame->mapToScene(QPointF(frame->width() * at.x(), frame->height() * at.y())).toPoint();
        // The item's position is in window units but the screenshot is in device pixels: at a
        // ratio of 2, the point (110, 106) is read at (220, 212).
        colours << shot.pixelColor(p * shot.devicePixelRatio());
    }
    return colours;
}

bool shows(ViewerHarness &h, const QString &id, const QList<QColor> &expected)
{
    const QList<QColor> colours = quarterColours(h, id);
    if (colours.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        if (!near(colours[i], expected[i]))
            return false;
    }
    return true;
}

// Same order as quarterColours() returns. Turning red, green / blue, white by 180 degrees gives
// white, blue / green, red; mirroring that gives the blue, white / red, green below. Since either
// step alone gives another pattern, a lost setting shows.
const QList<QColor> Upright{Qt::red, Qt::green, Qt::blue, Qt::white};
// Mirrored and turned half round: upside down, left and right kept.
const QList<QColor> Flipped{Qt::blue, Qt::white, Qt::red, Qt::green};

void click(ViewerHarness &h, QQuickItem *item, QPointF at = {-1, -1})
{
    QVERIFY(item);
    // A negative x stands for no position given and means the item's centre.
    const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
}

} // namespace

// One test that runs in three stages on a shared documents folder: change the settings in a
// running app, read the stored box, start the app again. Later stages depend on what the earlier
// ones saved.
class TestCameraSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("CAMLOOM_AUDIO_SYSTEM", "none"); }

    void settingsTurnOneTileAndSurviveARestart()
    {
        QTemporaryDir dir;
        const QString documents = dir.filePath(QStringLiteral("documents"));
        const QString scenarioFile = scenario(dir);
        QStringList keys;
        {
            // Lives in its own block so that the first app is shut down before its settings are
            // read from disk and opened by a second one.
            ViewerHarness h(scenarioFile, {1000, 700}, documents);
            QVERIFY(h.ready());
            CameraNotifier *cameras = h.container().cameraNotifier();
            QTRY_VERIFY_WITH_TIMEOUT(!cameras->state().isLoading && cameras->cameraIds().size() == 2, 20000);
            cameras->setActiveCameras({Turned, Plain});
            // keys[0] belongs to the turned camera and keys[1] to the plain one; the checks on
            // disk rely on this order.
            for (const QString &id : {Turned, Plain})
                keys << cameras->state().device(id)->key();
            // Both must show the untouched picture first, so that the later change can only come
            // from the sheet.
            QTRY_VERIFY_WITH_TIMEOUT(shows(h, Turned, Upright) && shows(h, Plain, Upright), 30000);

            // The sheet, as a user fills it in.
            QObject *dialog = h.window()->findChild<QObject *>(QStringLiteral("cameraSettingsSheet"));
            QVERIFY(dialog);
            h.container().cameraSettings()->requestSheet(Turned);
            QTRY_VERIFY(dialog->property("opened").toBool());
            click(h, h.item(QStringLiteral("rotation_180")));
            QQuickItem *mirror = h.item(QStringLiteral("mirrorRow"));
            // Clicks near the row's right end, 18 pixels in from the edge; the check of
            // chosenMirrored below confirms that the click took effect.
            click(h, mirror, QPointF(mirror->width() - 18, mirror->height() / 2));
            QCOMPARE(dialog->property("chosenRotation").toInt(), 180);
            QVERIFY(dialog->property("chosenMirrored").toBool());
            click(h, h.item(QStringLiteral("cameraSettingsSave")));
            // The same sheet serves both cameras, so it must be fully closed before it is
            // requested for the next one.
            QTRY_VERIFY(!dialog->property("visible").toBool());

            h.container().cameraSettings()->requestSheet(Plain);
            QTRY_VERIFY(dialog->property("opened").toBool());
            // Key presses go to the item with focus, so the field is clicked before typing.
            click(h, h.item(QStringLiteral("cameraNameField")));
            for (const char c : QByteArrayLiteral("porch"))
                QTest::keyClick(h.window(), c);
            click(h, h.item(QStringLiteral("cameraSettingsSave")));
            QTRY_VERIFY(!dialog->property("visible").toBool());

            QTRY_VERIFY_WITH_TIMEOUT(shows(h, Turned, Flipped), 10000);
            // No waiting here: this tile was upright before, and it must still be so at the moment
            // the other has turned.
            QVERIFY(shows(h, Plain, Upright));
            QQuickItem *chip =
                ViewerHarness::findIn(h.item(QStringLiteral("tile_") + Plain), QStringLiteral("nameChip"));
            QVERIFY(chip && !chip->childItems().isEmpty());
            QCOMPARE(chip->childItems().first()->property("text").toString(), QStringLiteral("porch"));
        }

        // On disk: exactly the two cameras' maps, under their stable keys.
        {
            Box::Opened box =
                Box::openReadOnly(documents + QStringLiteral("/Camloom"), QStringLiteral("camera_configs"));
            QVERIFY(box.result.ok());
            QStringList stored;
            for (const BoxKey &key : box.box->keys()) {
                stored << key.toString();
                QCOMPARE(box.box->get(key).metaType(), QMetaType::fromType<BoxMap>());
            }
            stored.sort();
            // Sorted as a copy, because keys must keep its camera order for the lookups below.
            QStringList expected = keys;
            expected.sort();
            QCOMPARE(stored, expected);
            const CameraConfig turned = CameraConfig::fromMap(box.box->get(keys[0]).value<BoxMap>());
            QCOMPARE(turned.rotation, 180);
            QVERIFY(turned.mirrored);
            QCOMPARE(CameraConfig::fromMap(box.box->get(keys[1]).value<BoxMap>()).name,
                     QStringLiteral("porch"));
        }

        // The app again, on the same settings.
        ViewerHarness again(scenarioFile, {1000, 700}, documents);
        QVERIFY(again.ready());
        CameraNotifier *cameras = again.container().cameraNotifier();
        QTRY_VERIFY_WITH_TIMEOUT(!cameras->state().isLoading && cameras->cameraIds().size() == 2, 20000);
        // Switches the cameras on only if the restart did not bring them back in this order; what
        // is under test is their settings, not which were active.
        if (cameras->activeCameraIds() != QStringList{Turned, Plain})
            cameras->setActiveCameras({Turned, Plain});
        QCOMPARE(cameras->state().displayName(Plain), QStringLiteral("porch"));
        // Nothing has touched the sheet in this run, so the turned picture must come from the
        // stored settings.
        QTRY_VERIFY_WITH_TIMEOUT(shows(again, Turned, Flipped) && shows(again, Plain, Upright), 30000);
    }
};

QTEST_MAIN(TestCameraSheet)
#include "tst_camerasheet.moc"
