/*
 * Checks PictureScaler against a slow floating-point bilinear filter on seeded noise pictures, so
 * a failure repeats with the same pixels. The accepted sizes go through canScale, scale and then a
 * pixel comparison with the reference, while the refused inputs must fail canScale and also give a
 * null image from scale. A last test follows the address of the pixel buffer to see when a spare
 * image is reused. The tests share no state; each builds its own pictures.
 */
#include "items/picturescaler.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace camloom;

namespace {

// Straightforward bilinear filtering in floating point, with pixel centres lined up: what the scaler's
// fixed-point passes must agree with.
QImage reference(const QImage &source, QSize target)
{
    QImage out(target, QImage::Format_RGB32);
    const auto at = [](int i, int from, int to) {
        // Maps the centre of target pixel i into the source: going from 640 to 320, i = 0 gives
        // 0.5 * 2 - 0.5 = 0.5, halfway between pixels 0 and 1.
        const double position = std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
        // Stopping at from - 2 keeps the neighbour at index + 1 inside the picture; a position on
        // the last pixel then gets weight 1 on that neighbour. The source therefore needs at least
        // two pixels each way.
        const int index = std::min(int(position), from - 2);
        return std::pair<int, double>(index, position - index);
    };
    for (int y = 0; y < target.height(); ++y) {
        const auto [y0, fy] = at(y, source.height(), target.height());
        for (int x = 0; x < target.width(); ++x) {
            const auto [x0, fx] = at(x, source.width(), target.width());
            const QRgb p[4] = {source.pixel(x0, y0), source.pixel(x0 + 1, y0), source.pixel(x0, y0 + 1),
                               source.pixel(x0 + 1, y0 + 1)};
            // Blends across both rows, then between them, and rounds only once at the end, so the
            // reference itself is at most half a step off.
            const auto channel = [&](int (*of)(QRgb)) {
                const double top = of(p[0]) * (1 - fx) + of(p[1]) * fx;
                const double bottom = of(p[2]) * (1 - fx) + of(p[3]) * fx;
                return int(std::lround(top * (1 - fy) + bottom * fy));
            };
            out.setPixel(x, y, qRgb(channel(qRed), channel(qGreen), channel(qBlue)));
        }
    }
    return out;
}

QImage noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// The largest difference in any channel, and whether every pixel is opaque.
int largestDifference(const QImage &a, const QImage &b, bool *opaque)
{
    // Walks the size of a, so b must be at least as large; the caller compares the sizes first.
    // Only a is checked for opacity.
    int largest = 0;
    *opaque = true;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
            *opaque = *opaque && qAlpha(p) == 255;
        }
    }
    return largest;
}

} // namespace

class TestPictureScaler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesBilinearFiltering_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("white");
        QTest::newRow("half-size decode into a 2x2 grid tile") << QSize(640, 360) << QSize(580, 326) << false;
        QTest::newRow("full-size decode into a single view") << QSize(1280, 720) << QSize(1200, 675) << false;
        // Just above half: 321 of 641 and 181 of 361, where the halves would be 320.5 and 180.5.
        QTest::newRow("odd sizes, odd widths") << QSize(641, 361) << QSize(321, 181) << false;
        QTest::newRow("exactly half") << QSize(640, 360) << QSize(320, 180) << false;
        QTest::newRow("narrower only") << QSize(640, 360) << QSize(501, 360) << false;
        QTest::newRow("lower only, 4:3 forced") << QSize(480, 360) << QSize(480, 271) << false;
        // The single target pixel lies at 0.5 both ways, so it is the mean of all four source
        // pixels.
        QTest::newRow("smallest") << QSize(2, 2) << QSize(1, 1) << false;
        QTest::newRow("white keeps full intensity") << QSize(640, 360) << QSize(583, 329) << true;
    }

    void matchesBilinearFiltering()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, white);
        QImage source = noise(from, quint32(from.width() * 7919 + to.width()));
        if (white)
            source.fill(0xffffffffu);
        QVERIFY(PictureScaler::canScale(source, to));
        const QImage scaled = PictureScaler::scale(source, to);
        QCOMPARE(scaled.size(), to);
        QCOMPARE(scaled.format(), QImage::Format_RGB32);
        bool opaque = false;
        // Fixed-point weights and one dropped bit in the first pass: at most one step off per channel.
        QCOMPARE_LE(largestDifference(scaled, reference(source, to), &opaque), 1);
        QVERIFY(opaque);
        // White must match exactly, since the tolerance of one above would let 254 pass for 255.
        if (white)
            QCOMPARE(scaled, source.copy(0, 0, to.width(), to.height()));
    }

    void refusesWhatItCannotDoWell_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QSize>("to");
        const QImage picture = noise(QSize(640, 360), 1);
        QTest::newRow("larger") << picture << QSize(700, 360);
        QTest::newRow("wider, lower") << picture << QSize(700, 300);
        QTest::newRow("same size") << picture << QSize(640, 360);
        // One pixel below half of 640 is enough to refuse, though the height is exactly half;
        // 320x180 is accepted in the other test.
        QTest::newRow("to less than half") << picture << QSize(319, 180);
        QTest::newRow("empty target") << picture << QSize(0, 0);
        QTest::newRow("one pixel wide source") << noise(QSize(1, 360), 2) << QSize(1, 200);
        // This target size is accepted for the RGB32 picture, so only the format can be the reason
        // to refuse.
        QTest::newRow("with alpha") << picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                    << QSize(580, 326);
        QTest::newRow("grey") << picture.convertToFormat(QImage::Format_Grayscale8) << QSize(580, 326);
        QTest::newRow("null") << QImage() << QSize(10, 10);
    }

    void refusesWhatItCannotDoWell()
    {
        QFETCH(QImage, source);
        QFETCH(QSize, to);
        QVERIFY(!PictureScaler::canScale(source, to));
        QVERIFY(PictureScaler::scale(source, to).isNull());
    }

    // The view hands back the picture before the shown one for the next frame: its memory is reused, unless
    // the scene graph still holds it, whose pixels must then stay as they are.
    void reusesOnlyMemoryNobodyElseHolds()
    {
        const QImage source = noise(QSize(640, 360), 3);
        QImage spare(QSize(580, 326), QImage::Format_RGB32);
        spare.fill(Qt::green);
        // constBits reads the address without detaching, and moving spare in leaves no second
        // owner that would force a copy.
        const uchar *memory = spare.constBits();
        QImage scaled = PictureScaler::scale(source, QSize(580, 326), std::move(spare));
        QCOMPARE(scaled.constBits(), memory);

        const QImage held = scaled; // as a texture would
        // held shares its pixels with scaled, whereas copy() takes separate ones, so a write into
        // the shared buffer would show up as a difference. The new source has another seed to make
        // such a write visible.
        const QImage before = held.copy();
        const QImage next = PictureScaler::scale(noise(QSize(640, 360), 4), QSize(580, 326), scaled);
        QVERIFY(next.constBits() != held.constBits());
        QCOMPARE(held, before);
    }
};

QTEST_MAIN(TestPictureScaler)
#include "tst_picturescaler.moc"
