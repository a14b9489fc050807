#include "camera/capture/framestream.h"
#include "items/frameview.h"
#include "items/jpegdecoder.h"
#include "items/picturescaler.h"
#include "requestedrenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

using namespace camloom;

namespace {

// A 1280x720 JPEG: left half red, right half blue, and a white band along the top edge, so that both
// colour and orientation can be told apart after scaling and rotation.
QByteArray makeJpeg(QColor left = Qt::red, QColor right = Qt::blue)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 640, 720, left);
    p.fillRect(640, 0, 640, 720, right);
    p.fillRect(0, 0, 1280, 120, Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// A square window showing one view over all of it, with the renderer this run is named after, and the
// stream the view shows.
struct ShownView
{
    explicit ShownView(int side) : view(window.contentItem())
    {
        view.setStream(&stream);
        window.resize(side, side);
        view.setSize(QSizeF(side, side));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            error = QStringLiteral("the window was not shown");
        else
            error = camloom::test::rendererMismatch(&window);
    }
    FrameStream stream{QStringLiteral("ffmpeg_0")};
    QQuickWindow window;
    FrameView view;
    QString error; // empty when the view is up
};

} // namespace

class TestFrameView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictureRect_data()
    {
        QTest::addColumn<QSizeF>("item");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRectF>("expected");
        // A 16:9 picture in a square item, and in a 4:3-shaped one.
        QTest::newRow("fit letterboxes")
            << QSizeF(400, 400) << 0 << int(FrameView::Fit) << QRectF(0, 87.5, 400, 225);
        QTest::newRow("fill stretches")
            << QSizeF(400, 400) << 0 << int(FrameView::Fill) << QRectF(0, 0, 400, 400);
        QTest::newRow("4:3 box") << QSizeF(400, 400) << 0 << int(FrameView::Ratio4x3)
                                 << QRectF(0, 50, 400, 300);
        QTest::newRow("quarter turn swaps the room")
            << QSizeF(400, 225) << 90 << int(FrameView::Fit) << QRectF(87.5, 49.21875, 225, 126.5625);
        QTest::newRow("half turn keeps it")
            << QSizeF(400, 225) << 180 << int(FrameView::Fit) << QRectF(0, 0, 400, 225);
    }

    void pictureRect()
    {
        QFETCH(QSizeF, item);
        QFETCH(int, rotation);
        QFETCH(int, mode);
        QFETCH(QRectF, expected);
        const QRectF rect =
            FrameView::pictureRect(item, QSize(1280, 720), rotation, FrameView::AspectMode(mode));
        QCOMPARE(rect, expected);
    }

    void decodeReduction_data()
    {
        QTest::addColumn<QSizeF>("target");
        QTest::addColumn<int>("reduction");
        QTest::newRow("tiny tile") << QSizeF(150, 84) << 8;
        QTest::newRow("just over an eighth") << QSizeF(161, 90) << 4;
        QTest::newRow("quarter") << QSizeF(320, 180) << 4;
        QTest::newRow("half") << QSizeF(600, 337) << 2;
        QTest::newRow("full") << QSizeF(1000, 563) << 1;
        QTest::newRow("larger than the frame") << QSizeF(2560, 1440) << 1;
    }

    void decodeReduction()
    {
        QFETCH(QSizeF, target);
        QFETCH(int, reduction);
        QCOMPARE(FrameView::decodeReduction(QSize(1280, 720), target), reduction);
    }

    // Colours and orientation survive every scale step, the picture reuses the buffer it is given, and
    // what is not a colour JPEG either takes the general path (grey) or gives no picture at all.
    void decodesFramesForTiles_data()
    {
        QTest::addColumn<int>("reduction");
        QTest::addColumn<QSize>("size");
        QTest::newRow("full") << 1 << QSize(1280, 720);
        QTest::newRow("half") << 2 << QSize(640, 360);
        QTest::newRow("quarter") << 4 << QSize(320, 180);
        QTest::newRow("eighth") << 8 << QSize(160, 90);
    }

    void decodesFramesForTiles()
    {
        QFETCH(int, reduction);
        QFETCH(QSize, size);
        const QByteArray jpeg = makeJpeg();
        QSize asked;
        const auto reductionFor = [&](QSize full) {
            asked = full;
            return reduction;
        };
        QImage picture = JpegDecoder::decode(jpeg, reductionFor);
        QCOMPARE(asked, QSize(1280, 720));
        QCOMPARE(picture.size(), size);
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        QVERIFY(near(picture.pixelColor(size.width() / 4, size.height() * 3 / 4), Qt::red));
        QVERIFY(near(picture.pixelColor(size.width() * 3 / 4, size.height() * 3 / 4), Qt::blue));
        QVERIFY(near(picture.pixelColor(size.width() / 2, size.height() / 20), Qt::white));
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 255);

        // The next frame lands in the same memory.
        const uchar *memory = picture.constBits();
        picture = JpegDecoder::decode(makeJpeg(Qt::green, Qt::green), reductionFor, std::move(picture));
        QCOMPARE(picture.constBits(), memory);
        QVERIFY(near(picture.pixelColor(size.width() / 4, size.height() * 3 / 4), Qt::green));

        QImage grey(1280, 720, QImage::Format_Grayscale8);
        grey.fill(200);
        QByteArray greyJpeg;
        QBuffer buffer(&greyJpeg);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "JPG", 85);
        const QImage fromGrey = JpegDecoder::decode(greyJpeg, reductionFor);
        QCOMPARE(fromGrey.size(), size);
        QVERIFY(near(fromGrey.pixelColor(size.width() / 2, size.height() / 2), QColor(200, 200, 200)));

        QVERIFY(JpegDecoder::decode(QByteArray("not a picture"), reductionFor).isNull());
        QVERIFY(JpegDecoder::decode(jpeg.left(300), reductionFor).isNull());
    }

    void showsNewestFrameFittedAndRotated()
    {
        ShownView up(320);
        QVERIFY2(up.error.isEmpty(), qPrintable(up.error));
        QQuickWindow &window = up.window;
        FrameView &view = up.view;
        FrameStream &stream = up.stream;
        // A burst: newest wins and nothing queues, so fewer are decoded than sent, and the last one shows.
        const QByteArray old = makeJpeg(Qt::green, Qt::green);
        for (int i = 0; i < 20; ++i)
            stream.publish(old);
        stream.publish(makeJpeg());
        QTRY_VERIFY(view.hasFrame());
        QTRY_VERIFY_WITH_TIMEOUT(near(window.grabWindow().pixelColor(80, 200), Qt::red), 5000);
        QVERIFY(view.framesShown() < 21);
        // Decoded at a reduced scale that still covers the 320 px wide picture.
        QCOMPARE(view.decodedSize(), QSize(320, 180));

        QImage shot = window.grabWindow();
        QCOMPARE(shot.pixelColor(160, 20), QColor(Qt::black)); // letterbox above the 16:9 picture
        QVERIFY(near(shot.pixelColor(240, 200), Qt::blue));
        QVERIFY(near(shot.pixelColor(160, 90), Qt::white)); // the band along the picture's top

        view.setPictureRotation(90);
        shot = window.grabWindow();
        // A clockwise quarter turn puts the left (red) half on top and the top band on the right.
        QVERIFY(near(shot.pixelColor(160, 100), Qt::red));
        QVERIFY(near(shot.pixelColor(160, 220), Qt::blue));
        QVERIFY(near(shot.pixelColor(245, 160), Qt::white));
        QCOMPARE(shot.pixelColor(20, 160), QColor(Qt::black));

        // The picture stays when the stream closes.
        stream.close();
        QTest::qWait(50);
        QVERIFY(near(window.grabWindow().pixelColor(160, 100), Qt::red));
    }

    // A 300 px wide view shows the 16:9 picture at 300x168.75: decoded at a quarter (320x180), then shrunk
    // to 300x169 and put on whole pixels, rows 66 to 234, so the scene graph copies it as it is.
    void picturesAreMadeForThePixelsTheyCover()
    {
        ShownView up(300);
        QVERIFY2(up.error.isEmpty(), qPrintable(up.error));
        QQuickWindow &window = up.window;
        FrameView &view = up.view;
        FrameStream &stream = up.stream;
        stream.publish(makeJpeg());
        QTRY_VERIFY(view.hasFrame());
        QCOMPARE(view.decodedSize(), QSize(320, 180));
        QCOMPARE(view.pictureSize(), QSize(300, 169));

        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(near((shot = window.grabWindow()).pixelColor(75, 234), Qt::red), 5000);
        QCOMPARE(shot.pixelColor(75, 65), QColor(Qt::black));
        QVERIFY(near(shot.pixelColor(75, 66), Qt::white));
        QCOMPARE(shot.pixelColor(75, 235), QColor(Qt::black));
        QVERIFY(near(shot.pixelColor(225, 234), Qt::blue));
        // Nothing resampled it on the way to the screen: the shown pixels are the shrunk picture's own.
        const QImage made =
            PictureScaler::scale(JpegDecoder::decode(makeJpeg(), [](QSize) { return 4; }), QSize(300, 169));
        QCOMPARE(shot.copy(0, 66, 300, 169).convertToFormat(QImage::Format_RGB32), made);

        // Turned a quarter, the same picture (the scene graph turns it) stands in the middle, 169 wide.
        view.setPictureRotation(90);
        const int shown = view.framesShown();
        stream.publish(makeJpeg());
        QTRY_VERIFY(view.framesShown() > shown);
        QCOMPARE(view.pictureSize(), QSize(300, 169));
        QTRY_VERIFY(near((shot = window.grabWindow()).pixelColor(150, 75), Qt::red));
        QVERIFY(near(shot.pixelColor(150, 75), Qt::red));
        QVERIFY(near(shot.pixelColor(150, 225), Qt::blue));
        QCOMPARE(shot.pixelColor(50, 150), QColor(Qt::black));
    }

    // A camera decoded outside the app sends YUV pictures; the view shows them in their colours. Hidden
    // (the grid while one tile is enlarged) it turns none of them into RGB, and it keeps asking for the
    // pixels it covers: a view that asked for nothing would leave its camera decoded at full size for
    // nobody.
    void showsPicturesAndKeepsItsSizeWhileHidden()
    {
        ShownView up(300);
        QVERIFY2(up.error.isEmpty(), qPrintable(up.error));
        FrameView &view = up.view;
        FrameStream &stream = up.stream;
        QCOMPARE(stream.wantedPictureSize(), QSize(300, 300));
        QImage image(300, 168, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter(&image).fillRect(0, 0, 150, 168, Qt::red);
        const Picture picture = Picture::fromImage(image);
        stream.publishPicture(picture);
        QTRY_VERIFY(view.hasFrame());
        QCOMPARE(view.pictureSize(), QSize(300, 168));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(near((shot = up.window.grabWindow()).pixelColor(75, 150), Qt::red), 5000);
        QVERIFY(near(shot.pixelColor(225, 150), Qt::blue));

        view.setVisible(false);
        QCOMPARE(stream.wantedPictureSize(), QSize(300, 300));
        const int shown = view.framesShown();
        const int unseen = view.framesUnseen();
        stream.publishPicture(picture);
        QTRY_VERIFY(view.framesUnseen() > unseen);
        QCOMPARE(view.framesShown(), shown);
    }

    // The black under and around the picture is kept from one frame to the next, and follows the view when
    // it grows or shrinks (the window's own colour is white).
    void backgroundFollowsTheViewsSize()
    {
        ShownView up(340);
        QVERIFY2(up.error.isEmpty(), qPrintable(up.error));
        FrameView &view = up.view;
        view.setSize(QSizeF(200, 200));
        up.stream.publish(makeJpeg());
        QTRY_VERIFY(view.hasFrame());
        QImage shot;
        QTRY_COMPARE((shot = up.window.grabWindow()).pixelColor(100, 20), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(300, 300), QColor(Qt::white));

        view.setSize(QSizeF(340, 340));
        QTRY_COMPARE((shot = up.window.grabWindow()).pixelColor(300, 300), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(300, 20), QColor(Qt::black));
        view.setSize(QSizeF(200, 200));
        QTRY_COMPARE((shot = up.window.grabWindow()).pixelColor(300, 300), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(100, 20), QColor(Qt::black));
    }

    // Grid cells start on fractions of a pixel (a 1263 px wide grid in two columns); the picture still lands
    // on whole window pixels, after any turn or mirroring, rather than being resampled by half a pixel.
    void picturesLandOnWholePixels_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("mirrored");
        QTest::newRow("half a pixel across") << QPointF(10.5, 0) << 0 << false;
        QTest::newRow("a quarter down") << QPointF(0, 20.25) << 0 << false;
        QTest::newRow("both, mirrored") << QPointF(10.5, 20.25) << 0 << true;
        QTest::newRow("both, upside down") << QPointF(10.5, 20.25) << 180 << false;
        QTest::newRow("both, quarter turn") << QPointF(10.5, 20.25) << 90 << false;
        QTest::newRow("both, three quarters, mirrored") << QPointF(10.5, 20.75) << 270 << true;
    }

    void picturesLandOnWholePixels()
    {
        QFETCH(QPointF, at);
        QFETCH(int, rotation);
        QFETCH(bool, mirrored);
        ShownView up(340);
        QVERIFY2(up.error.isEmpty(), qPrintable(up.error));
        FrameView &view = up.view;
        view.setPosition(at);
        view.setSize(QSizeF(300, 300));
        view.setPictureRotation(rotation);
        view.setMirrored(mirrored);
        up.stream.publish(makeJpeg());
        QTRY_VERIFY(view.hasFrame());
        // Made in the picture's own orientation; the scene graph turns it.
        const QSize made(300, 169);
        QCOMPARE(view.pictureSize(), made);

        QImage expected =
            PictureScaler::scale(JpegDecoder::decode(makeJpeg(), [](QSize) { return 4; }), made);
        // The view mirrors the picture first, then turns it.
        expected = expected.mirrored(mirrored, false).transformed(QTransform().rotate(rotation));
        // Centred in the view to within a pixel, and there pixel for pixel. Qt Quick's software renderer
        // takes a mirrored or upside-down picture through its general transform, which rounds a channel by
        // up to 2; half a pixel of resampling changes the picture's edges by far more.
        const QPointF centre = at + QPointF(150, 150);
        const QPoint around(int(centre.x() - expected.width() / 2.0),
                            int(centre.y() - expected.height() / 2.0));
        const auto within2 = [&expected](const QImage &got) {
            for (int y = 0; y < got.height(); ++y) {
                const QRgb *a = reinterpret_cast<const QRgb *>(got.constScanLine(y));
                const QRgb *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
                for (int x = 0; x < got.width(); ++x) {
                    if (qAbs(qRed(a[x]) - qRed(b[x])) > 2 || qAbs(qGreen(a[x]) - qGreen(b[x])) > 2 ||
                        qAbs(qBlue(a[x]) - qBlue(b[x])) > 2)
                        return false;
                }
            }
            return true;
        };
        const auto shownThere = [&](const QImage &shot) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (within2(shot.copy(QRect(around + QPoint(dx, dy), expected.size()))
                                    .convertToFormat(QImage::Format_RGB32)))
                        return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownThere(up.window.grabWindow()), 5000);
    }
};

QTEST_MAIN(TestFrameView)
#include "tst_frameview.moc"
