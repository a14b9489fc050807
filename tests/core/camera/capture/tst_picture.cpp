// Decoded pictures come from ffmpeg as YUV 4:2:0 and are turned into RGB here for the screen, snapshots and
// the share. The colours must be ffmpeg's: the same matrix and range it uses when it makes YUV from RGB, and
// the chroma planes in its order (swapped planes turn red into blue).
#include "camera/capture/picture.h"

#include <QColor>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace camloom;

Q_DECLARE_METATYPE(camloom::Picture::Matrix)

namespace {

// An RGB picture made YUV 4:2:0 by ffmpeg, as a decoder child writes it, with the colour matrix a camera
// would have said.
Picture throughFfmpeg(const QImage &image, Picture::Matrix matrix = Picture::Matrix::Bt601)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
         QStringLiteral("%1x%2").arg(rgb.width()).arg(rgb.height()), "-i", "pipe:0", "-vf",
         matrix == Picture::Matrix::Bt709 ? "scale=out_color_matrix=bt709" : "scale=out_color_matrix=bt601",
         "-pix_fmt", "yuv420p", "-f", "rawvideo", "pipe:1"});
    if (!ffmpeg.waitForStarted())
        return {};
    ffmpeg.write(reinterpret_cast<const char *>(rgb.constBits()), rgb.sizeInBytes());
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(20000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    Picture picture(rgb.size());
    if (picture.isNull() || bytes.size() != picture.bytes())
        return {};
    std::copy(bytes.begin(), bytes.end(), picture.bytesToFill());
    picture.setMatrix(matrix);
    return picture;
}

QString differs(QColor wanted, QColor got, int tolerance)
{
    if (std::abs(wanted.red() - got.red()) > tolerance ||
        std::abs(wanted.green() - got.green()) > tolerance ||
        std::abs(wanted.blue() - got.blue()) > tolerance)
        return wanted.name() + QStringLiteral(" came back as ") + got.name();
    return {};
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coloursOfFfmpegsYuv_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<Picture::Matrix>("matrix");
        const QList<std::pair<const char *, QColor>> colours{
            {"black", QColor(0, 0, 0)},      {"white", QColor(255, 255, 255)},
            {"red", QColor(255, 0, 0)},      {"green", QColor(0, 255, 0)},
            {"blue", QColor(0, 0, 255)},     {"mid grey", QColor(128, 128, 128)},
            {"skin", QColor(224, 172, 138)}, {"dark teal", QColor(20, 90, 100)}};
        for (const auto &[name, colour] : colours) {
            QTest::addRow("%s, BT.601", name) << colour << Picture::Matrix::Bt601;
            QTest::addRow("%s, BT.709", name) << colour << Picture::Matrix::Bt709;
        }
    }
    // Flat colour, so chroma subsampling loses nothing: what comes back is the matrix and range alone.
    void coloursOfFfmpegsYuv()
    {
        QFETCH(QColor, colour);
        QFETCH(Picture::Matrix, matrix);
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(colour);
        const Picture picture = throughFfmpeg(image, matrix);
        QVERIFY(!picture.isNull());
        const QImage back = picture.toImage();
        QCOMPARE(back.size(), QSize(32, 16));
        QCOMPARE(back.format(), QImage::Format_RGB32);
        const QString wrong = differs(colour, back.pixelColor(17, 9), 4);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        if (matrix != Picture::Matrix::Bt601)
            return;
        // Our own way in agrees with ffmpeg's, so pictures made for tests look like a camera's.
        const QString ownWrong = differs(colour, Picture::fromImage(image).toImage().pixelColor(17, 9), 4);
        QVERIFY2(ownWrong.isEmpty(), qPrintable(ownWrong));
    }

    // Blocks of colour land where they were: the planes are read at the right offsets and strides for a
    // size whose chroma rows are an odd number of bytes. ffmpeg's chroma filter reaches past a block's edge,
    // so only block middles are compared.
    void blocksLandWhereTheyWere()
    {
        QImage image(78, 22, QImage::Format_RGB32);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black, Qt::yellow};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, colours[(x / 8 + 3 * (y / 8)) % colours.size()]);
        }
        const QImage back = throughFfmpeg(image).toImage();
        QCOMPARE(back.size(), image.size());
        for (int y = 0; y + 8 <= image.height(); y += 8) {
            for (int x = 0; x + 8 <= image.width(); x += 8) {
                const QString wrong = differs(image.pixelColor(x, y), back.pixelColor(x + 4, y + 4), 6);
                QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("at %1,%2: ").arg(x).arg(y) + wrong));
            }
        }
    }

    // Noise covers every corner of the value ranges, Y below 16 and chroma at its ends included, in the
    // sixteen-pixel steps and in the columns left over after them.
    void anyValuesWithinOneLevelOfTheFormula_data()
    {
        QTest::addColumn<Picture::Matrix>("matrix");
        QTest::addColumn<QList<double>>("coefficients"); // red from V, green from U and V, blue from U
        QTest::newRow("BT.601") << Picture::Matrix::Bt601 << QList<double>{1.596, 0.391, 0.813, 2.018};
        QTest::newRow("BT.709") << Picture::Matrix::Bt709 << QList<double>{1.793, 0.213, 0.533, 2.112};
    }
    void anyValuesWithinOneLevelOfTheFormula()
    {
        QFETCH(Picture::Matrix, matrix);
        QFETCH(QList<double>, coefficients);
        const QSize size(50, 20);
        Picture picture(size);
        picture.setMatrix(matrix);
        QRandomGenerator random(7);
        for (qsizetype i = 0; i < picture.bytes(); ++i)
            picture.bytesToFill()[i] = char(random.bounded(256));
        const QImage image = picture.toImage();
        const auto level = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const double luma = (picture.luma()[y * size.width() + x] - 16) * 255.0 / 219;
                const int chroma = (y / 2) * (size.width() / 2) + x / 2;
                const double u = picture.blueChroma()[chroma] - 128.0;
                const double v = picture.redChroma()[chroma] - 128.0;
                const QColor wanted(level(luma + coefficients[0] * v),
                                    level(luma - coefficients[1] * u - coefficients[2] * v),
                                    level(luma + coefficients[3] * u));
                const QString wrong = differs(wanted, image.pixelColor(x, y), 1);
                QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("at %1,%2: ").arg(x).arg(y) + wrong));
            }
        }
    }

    void oddOrEmptySizesAreNull_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("odd width") << QSize(31, 16);
        QTest::newRow("odd height") << QSize(32, 15);
        QTest::newRow("empty") << QSize(0, 16);
    }
    void oddOrEmptySizesAreNull()
    {
        QFETCH(QSize, size);
        const Picture picture(size);
        QVERIFY(picture.isNull());
        QVERIFY(picture.toImage().isNull());
    }

    // A view turns every picture into RGB: it writes into its previous image when nothing else holds that,
    // and never into one the screen still shows.
    void writesIntoAFreeBufferOnly()
    {
        QImage image(16, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const Picture picture = Picture::fromImage(image);
        QImage buffer(16, 8, QImage::Format_RGB32);
        buffer.fill(Qt::red);
        const uchar *memory = buffer.constBits();
        QImage shown = buffer; // the screen still holds it
        const QImage fresh = picture.toImage(buffer);
        QVERIFY(fresh.constBits() != memory);
        QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::red));
        shown = QImage();
        const QImage reused = picture.toImage(std::move(buffer));
        QCOMPARE(reused.constBits(), memory);
        QVERIFY(differs(QColor(Qt::blue), reused.pixelColor(3, 3), 4).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
