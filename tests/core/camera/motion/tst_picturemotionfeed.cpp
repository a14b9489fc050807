// A decoded picture reduced to the small grey picture motion is found in: a white square on black lands in
// the grey cells it covers, at full brightness where it covers them whole and in proportion where it covers
// part of one, whatever the size the camera is decoded at.
#include "camera/motion/picturemotionfeed.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace camloom;

class TestPictureMotionFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reducesToGreyCells_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("square"); // in the picture's pixels
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QSize>("greySize");
        QTest::addColumn<QRect>("fullCells"); // grey cells the square covers whole
        QTest::addColumn<QPoint>("partCell");
        QTest::addColumn<int>("partGrey");

        // Cells of 2x2: the square's left column at x 81 covers half of the cells at x 40.
        QTest::newRow("320 wide, halves at the edge")
            << QSize(320, 180) << QRect(81, 40, 39, 40) << QColor(Qt::white) << QSize(160, 90)
            << QRect(41, 20, 19, 20) << QPoint(40, 25) << 128;
        // Cells of 8x8 for a camera decoded at its own size: a square of 24 px from x 644 covers half of
        // cell 80 and cells 81 and 82 whole.
        QTest::newRow("1280 wide, cells of eight")
            << QSize(1280, 720) << QRect(644, 320, 28, 24) << QColor(Qt::white) << QSize(160, 90)
            << QRect(81, 40, 3, 3) << QPoint(80, 41) << 128;
        // 330 px do not split into 160 cells: cells of 3, the last columns left out.
        QTest::newRow("330 wide, cells of three")
            << QSize(330, 186) << QRect(30, 30, 30, 30) << QColor(Qt::white) << QSize(110, 62)
            << QRect(10, 10, 10, 10) << QPoint(20, 15) << 0;
        QTest::newRow("smaller than the grey picture keeps its size")
            << QSize(100, 50) << QRect(10, 10, 5, 5) << QColor(Qt::white) << QSize(100, 50)
            << QRect(10, 10, 5, 5) << QPoint(15, 10) << 0;
        // The brightness of JPEG's colour weights: red is 0.299 of white.
        QTest::newRow("colour by JPEG's weights")
            << QSize(320, 180) << QRect(80, 40, 40, 40) << QColor(Qt::red) << QSize(160, 90)
            << QRect(40, 20, 20, 20) << QPoint(39, 30) << 0;
    }

    void reducesToGreyCells()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, square);
        QFETCH(QColor, colour);
        QFETCH(QSize, greySize);
        QFETCH(QRect, fullCells);
        QFETCH(QPoint, partCell);
        QFETCH(int, partGrey);

        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::black);
        {
            QPainter painter(&picture);
            painter.fillRect(square, colour);
        }
        const GreyPicture grey = PictureMotionFeed::reduce(Picture::fromImage(picture), 160);
        QVERIFY(!grey.isNull());
        QCOMPARE(QSize(grey.width, grey.height), greySize);
        const int full = (colour.red() * 77 + colour.green() * 150 + colour.blue() * 29) >> 8;
        const auto at = [&](int x, int y) { return int(grey.pixels[std::size_t(y * grey.width + x)]); };
        int lit = 0;
        for (int y = 0; y < grey.height; ++y) {
            for (int x = 0; x < grey.width; ++x) {
                if (fullCells.contains(x, y))
                    QCOMPARE(at(x, y), full);
                lit += at(x, y) > 0 ? 1 : 0;
            }
        }
        QCOMPARE(at(partCell.x(), partCell.y()), partGrey);
        // Nothing lit beyond the square: its full cells and at most a ring of part cells around them.
        const QRect ring = fullCells.adjusted(-1, -1, 1, 1);
        QVERIFY2(lit >= fullCells.width() * fullCells.height() && lit <= ring.width() * ring.height(),
                 qPrintable(QString::number(lit)));
    }

    void nullPictureIsNull() { QVERIFY(PictureMotionFeed::reduce(Picture(), 160).isNull()); }
};

QTEST_GUILESS_MAIN(TestPictureMotionFeed)
#include "tst_picturemotionfeed.moc"
