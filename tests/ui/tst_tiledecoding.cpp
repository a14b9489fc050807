// What the tiles decode: nothing for a tile nobody can see, and for the others the smallest of libjpeg's
// scale steps that still covers the picture on screen.
#include "appearance/themenotifier.h"
#include "camera/cameranotifier.h"
#include "items/frameview.h"
#include "viewerharness.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;
using camloom::test::ViewerHarness;

namespace {

bool devicesLoaded(ViewerHarness &h)
{
    const CameraState &state = h.container().cameraNotifier()->state();
    return !state.isLoading && !state.devices.isEmpty();
}

// Searches the visual tree: the full view's tile is a repeater's delegate, which findChild does not reach.
FrameView *frameOf(QQuickItem *root)
{
    if (!root)
        return nullptr;
    if (auto *view = qobject_cast<FrameView *>(root))
        return view;
    for (QQuickItem *child : root->childItems()) {
        if (FrameView *view = frameOf(child))
            return view;
    }
    return nullptr;
}

// A scenario of `cameras` devices that all stream the same 1280x720 picture.
QString stillScenario(const QTemporaryDir &dir, int cameras)
{
    QImage picture(1280, 720, QImage::Format_RGB32);
    QPainter p(&picture);
    p.fillRect(picture.rect(), Qt::darkCyan);
    p.fillRect(0, 0, 1280, 120, Qt::white);
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 85);
    QFile stream(dir.filePath(QStringLiteral("still.mjpeg")));
    if (!stream.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < 30; ++i)
        stream.write(jpeg);
    stream.close();
    QString listing = QStringLiteral("AVFoundation video devices:\n");
    for (int i = 0; i < cameras; ++i)
        listing += QStringLiteral("[%1] Still Camera %2\n").arg(i).arg(i + 1);
    QFile scenario(dir.filePath(QStringLiteral("still.txt")));
    if (!scenario.open(QIODevice::WriteOnly))
        return {};
    scenario.write(QStringLiteral("preencoded: %1\n---\n%2").arg(stream.fileName(), listing).toUtf8());
    return scenario.fileName();
}

// Empty when the view decoded at the step for what it shows now: the decoded picture covers the shown one
// (or is the whole frame), and the next smaller step would not (or this is already the smallest).
QString decodedStepMismatch(FrameView *view)
{
    const QSize full(1280, 720);
    const QSize decoded = view->decodedSize();
    const qreal dpr = view->window()->effectiveDevicePixelRatio();
    const QSizeF shown =
        FrameView::pictureRect(view->size() * dpr, full, view->pictureRotation(), view->aspectMode()).size();
    const int reduction = full.width() / qMax(1, decoded.width());
    const bool covers =
        decoded == full || (decoded.width() >= shown.width() && decoded.height() >= shown.height());
    const bool smallestThatCovers =
        reduction >= 8 || decoded.width() / 2.0 < shown.width() || decoded.height() / 2.0 < shown.height();
    // What goes to the scene graph is shrunk to the pixels it covers, unless the decode is the whole frame
    // and smaller than those (the scene graph enlarges it), or more than twice their size (only at an
    // eighth, for tiny tiles).
    const QSize picture = view->pictureSize();
    const QSize target = shown.toSize();
    const bool shrunk = decoded.width() >= target.width() && decoded.height() >= target.height() &&
                        decoded.width() <= 2 * target.width() && decoded.height() <= 2 * target.height();
    const bool madeForItsPixels = picture == (shrunk ? target : decoded);
    if (covers && smallestThatCovers && madeForItsPixels)
        return {};
    return QStringLiteral("decoded %1x%2, picture %3x%4, for a picture shown at %5x%6")
        .arg(decoded.width())
        .arg(decoded.height())
        .arg(picture.width())
        .arg(picture.height())
        .arg(shown.width())
        .arg(shown.height());
}

} // namespace

class TestTileDecoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tiles behind the full view, a tile scrolled out of the single column and every tile of a
    // minimised window decode nothing, while their frames keep coming (the capture goes on); each decodes
    // again once it can be seen.
    void unseenTilesDecodeNothing_data()
    {
        QTest::addColumn<QString>("hiddenBy");
        QTest::newRow("the full view") << "expanded";
        QTest::newRow("scrolling the single column") << "scrolled";
        QTest::newRow("a minimised window") << "minimised";
    }

    void unseenTilesDecodeNothing()
    {
        QFETCH(QString, hiddenBy);
        ViewerHarness h(QStringLiteral("three-cameras.txt"));
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();
        QTRY_VERIFY(devicesLoaded(h));
        if (hiddenBy == QLatin1String("scrolled"))
            cameras->setGridLayout(CameraState::GridLayout::Grid1x1);
        cameras->setActiveCameras(
            {QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1"), QStringLiteral("ffmpeg_2")});
        QQuickItem *grid = h.item(QStringLiteral("gridView"));
        QVERIFY(grid);
        // Keeps every tile built while it is scrolled away, so the one watched stays.
        grid->setProperty("cacheBuffer", 4000);
        QPointer<FrameView> watched;
        QTRY_VERIFY((watched = frameOf(h.item(QStringLiteral("tile_ffmpeg_0")))));
        QTRY_VERIFY_WITH_TIMEOUT(watched->framesShown() > 0, 20000);

        if (hiddenBy == QLatin1String("expanded")) {
            cameras->toggleExpanded(QStringLiteral("ffmpeg_1"));
            QTRY_VERIFY(!grid->isVisible());
        } else if (hiddenBy == QLatin1String("scrolled")) {
            // The first tile's whole height (plus a little) out of the top of the view.
            const qreal tileHeight = grid->property("cellHeight").toReal();
            grid->setProperty("contentY", grid->property("originY").toReal() -
                                              grid->property("topMargin").toReal() + tileHeight + 1);
        } else {
            h.window()->showMinimized();
        }
        QVERIFY(!watched->isSeen());
        // A decode started before the tile went out of sight may still land; nothing starts after it.
        const int shown = watched->framesShown();
        const int unseen = watched->framesUnseen();
        QTRY_VERIFY_WITH_TIMEOUT(watched->framesUnseen() >= unseen + 15, 20000);
        QVERIFY2(watched->framesShown() <= shown + 1,
                 qPrintable(QStringLiteral("%1 decoded while unseen").arg(watched->framesShown() - shown)));

        if (hiddenBy == QLatin1String("expanded"))
            cameras->toggleExpanded(QStringLiteral("ffmpeg_1"));
        else if (hiddenBy == QLatin1String("scrolled"))
            grid->setProperty("contentY",
                              grid->property("originY").toReal() - grid->property("topMargin").toReal());
        else
            h.window()->showNormal();
        QTRY_VERIFY(watched && watched->isSeen());
        const int again = watched->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(watched->framesShown() > again, 20000);
    }

    // The step follows the picture on screen: after the window is resized, with another column count,
    // in the full view, and with the UI scale (which moves the narrow layout's bottom bar and so the
    // height left for the full view).
    void tilesDecodeAtTheStepThatCoversThem_data()
    {
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        QTest::addColumn<int>("layout"); // CameraState::GridLayout
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<double>("uiScale");
        QTest::newRow("one column, window shrunk")
            << QSize(1400, 900) << QSize(700, 500) << int(CameraState::GridLayout::Grid1x1) << false << 1.0;
        QTest::newRow("two columns, window grown")
            << QSize(700, 500) << QSize(1600, 1000) << int(CameraState::GridLayout::Grid2x2) << false << 1.0;
        QTest::newRow("four columns")
            << QSize(1200, 800) << QSize(1900, 1000) << int(CameraState::GridLayout::Grid4x4) << false << 1.0;
        QTest::newRow("full view in a narrow window, UI scale 2")
            << QSize(800, 600) << QSize(660, 480) << int(CameraState::GridLayout::Grid2x2) << true << 2.0;
    }

    void tilesDecodeAtTheStepThatCoversThem()
    {
        QFETCH(QSize, before);
        QFETCH(QSize, after);
        QFETCH(int, layout);
        QFETCH(bool, expanded);
        QFETCH(double, uiScale);
        QTemporaryDir dir;
        ViewerHarness h(stillScenario(dir, 2), before);
        QVERIFY(h.ready());
        QTRY_VERIFY(devicesLoaded(h));
        h.container().themeNotifier()->setUiScale(uiScale);
        CameraNotifier *cameras = h.container().cameraNotifier();
        cameras->setGridLayout(CameraState::GridLayout(layout));
        cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), QStringLiteral("ffmpeg_1")});
        if (expanded)
            cameras->toggleExpanded(QStringLiteral("ffmpeg_0"));
        auto seenView = [&]() -> FrameView * {
            return frameOf(h.item(expanded ? QStringLiteral("fullView") : QStringLiteral("tile_ffmpeg_0")));
        };
        // Checked on a frame decoded after the layout settled, by which time the step must match.
        auto matchesAfterNextFrame = [&](FrameView *view) {
            const int from = view->framesShown();
            return QTest::qWaitFor([&] { return view->framesShown() > from + 1; }, 20000) &&
                   decodedStepMismatch(view).isEmpty();
        };
        QPointer<FrameView> view;
        QTRY_VERIFY_WITH_TIMEOUT((view = seenView()) && view->framesShown() > 0, 20000);
        QVERIFY2(matchesAfterNextFrame(view), qPrintable(decodedStepMismatch(view)));

        h.window()->resize(after);
        // The window's size changes at once; its items follow when the display confirms the new size.
        QTRY_COMPARE(h.window()->contentItem()->size(), QSizeF(after));
        QVERIFY2(matchesAfterNextFrame(view), qPrintable(decodedStepMismatch(view)));
    }
};

QTEST_MAIN(TestTileDecoding)
#include "tst_tiledecoding.moc"
