// The decoder child of a network camera, fed the way the live capture feeds it: from the last key frame
// on. Its first pictures are of that group, at the asked size, in the camera's colours; a decoder that
// waited for the camera's next key frame would leave a new tile or a resized one without a picture for up
// to a key-frame interval (seconds on many cameras). A picture does not wait for the ones after it.
#include "camera/network/picturedecoder.h"
#include "ffmpeg/ffmpegprogram.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QProcess>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using namespace camloom::test;

Q_DECLARE_METATYPE(camloom::PictureDecoder::Scaler)

namespace {

constexpr auto Swscale = PictureDecoder::Scaler::Swscale;
constexpr auto Zimg = PictureDecoder::Scaler::Zimg;

// One second as H.264 in MPEG-TS: one key frame and nine pictures after it, and no next key frame to fall
// back on.
QByteArray groupOfPictures(const QString &colour, const QString &pixelFormat)
{
    return h264MpegTs(QStringLiteral("color=c=%1:size=320x240:rate=10,noise=alls=20:allf=t").arg(colour), 1,
                      10, pixelFormat);
}

} // namespace

class TestPictureDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesFromTheKeyFrameItStartsOn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<PictureDecoder::Scaler>("scaler");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<int>("tolerance");
        const QColor red(255, 0, 0);
        for (const auto &[name, scaler] : {std::pair{"swscale", Swscale}, std::pair{"zimg", Zimg}}) {
            const QByteArray tag(name);
            QTest::newRow(tag + ": a tile, smaller than the camera") << QSize(160, 120) << scaler << "red"
                                                                     << "yuv420p" << red << 30;
            QTest::newRow(tag + ": an enlarged view, larger") << QSize(640, 480) << scaler << "red"
                                                              << "yuv420p" << red << 30;
            // Full range read as video range would come out as 242.
            QTest::newRow(tag + ": a full-range camera keeps its light grey")
                << QSize(160, 120) << scaler << "0xE0E0E0"
                << "yuvj420p" << QColor(224, 224, 224) << 8;
        }
    }
    void picturesFromTheKeyFrameItStartsOn()
    {
        QFETCH(QSize, size);
        QFETCH(PictureDecoder::Scaler, scaler);
        QFETCH(QString, colour);
        QFETCH(QString, pixelFormat);
        QFETCH(QColor, expected);
        QFETCH(int, tolerance);
        TestEnv env;
        const QByteArray group = groupOfPictures(colour, pixelFormat);
        QVERIFY(!group.isEmpty());
        LoggingService log;
        QObject owner;
        PictureDecoder decoder(size, scaler, &log, QStringLiteral("test"), QString(), &owner);
        QList<Picture> pictures;
        connect(&decoder, &PictureDecoder::picturesReady, this, [&] { pictures += decoder.takePictures(); });
        decoder.start();
        // The input stays open, as a camera's does: nothing comes from ffmpeg flushing at the end.
        decoder.feed(group, true);
        QVERIFY2(waitUntil([&] { return !pictures.isEmpty(); }, 20000), qPrintable(decoder.lastErrorLine()));
        QCOMPARE(pictures.last().size(), size);
        QCOMPARE(pictures.last().bytes(), Picture::byteCount(size));
        // The middle, averaged: the source is noisy so that the stream is not too small to probe.
        const QImage last = pictures.last().toImage();
        const QRect block(size.width() / 2 - 20, size.height() / 2 - 20, 40, 40);
        int sum[3] = {0, 0, 0};
        for (int y = block.top(); y <= block.bottom(); ++y) {
            for (int x = block.left(); x <= block.right(); ++x) {
                const QColor c = last.pixelColor(x, y);
                sum[0] += c.red();
                sum[1] += c.green();
                sum[2] += c.blue();
            }
        }
        const int n = block.width() * block.height();
        const QColor middle(sum[0] / n, sum[1] / n, sum[2] / n);
        const bool near = std::abs(middle.red() - expected.red()) <= tolerance &&
                          std::abs(middle.green() - expected.green()) <= tolerance &&
                          std::abs(middle.blue() - expected.blue()) <= tolerance;
        QVERIFY2(near, qPrintable(middle.name() + QStringLiteral(" for ") + expected.name()));
        decoder.terminate();
        QVERIFY(waitUntil([&] { return !decoder.isRunning(); }));
    }

    // A picture comes out once its own packets are in, but for the one picture that ffmpeg's program keeps
    // back until the next packet comes (ffprobe, fed the same packets, keeps none). Waiting for the next
    // picture's packets besides, as a parser and a demuxer that cannot see where a picture ends both do,
    // kept every tile two more pictures behind its camera. Fed a group with nothing after it and the input
    // left open, the decoder's newest picture is the group's last but one, byte for byte as the same
    // decoder makes it from the whole group with its input closed.
    void picturesWaitForNoMoreThanOneNextPicture()
    {
        TestEnv env;
        const QByteArray group =
            h264MpegTs(QStringLiteral("testsrc2=size=320x240:rate=10"), 1, 10, QStringLiteral("yuv420p"));
        QVERIFY(!group.isEmpty());
        const QSize size(160, 120);
        QProcess whole;
        whole.start(QStringLiteral("ffmpeg"), PictureDecoder::arguments(size, Swscale));
        whole.write(group);
        whole.closeWriteChannel();
        QVERIFY(whole.waitForFinished(30000));
        const QByteArray all = whole.readAllStandardOutput();
        const qsizetype bytes = Picture::byteCount(size);
        QCOMPARE(all.size(), 10 * bytes);
        const auto picture = [&](int index) { return all.mid(index * bytes, bytes); };
        QVERIFY(picture(8) != picture(7) && picture(8) != picture(9)); // the pictures move

        LoggingService log;
        QObject owner;
        PictureDecoder decoder(size, Swscale, &log, QStringLiteral("test"), QString(), &owner);
        Picture newest;
        connect(&decoder, &PictureDecoder::picturesReady, this, [&] {
            const QList<Picture> pictures = decoder.takePictures();
            if (!pictures.isEmpty())
                newest = pictures.last();
        });
        decoder.start();
        decoder.feed(group, true);
        const auto shows = [&](const QByteArray &expected) {
            return !newest.isNull() &&
                   QByteArray::fromRawData(reinterpret_cast<const char *>(newest.luma()), bytes) == expected;
        };
        QVERIFY2(waitUntil([&] { return shows(picture(8)); }, 20000), qPrintable(decoder.lastErrorLine()));
        decoder.terminate();
        QVERIFY(waitUntil([&] { return !decoder.isRunning(); }));
    }

    // zimg is taken only where the installed ffmpeg has it; the listing's legend is not a filter.
    void filtersAreReadFromTheProgramsListing()
    {
        TestEnv env;
        const bool scale = QCoro::waitFor(FFmpegProgram::hasFilter(QStringLiteral("scale")));
        const bool made = QCoro::waitFor(FFmpegProgram::hasFilter(QStringLiteral("nosuchfilter")));
        const bool legend = QCoro::waitFor(FFmpegProgram::hasFilter(QStringLiteral("=")));
        QVERIFY(scale);
        QVERIFY(!made);
        QVERIFY(!legend);

        const QByteArray listing = " T.. = Timeline support\n"
                                   "  A = Audio input/output\n"
                                   " ... abench            A->A       Benchmark part of a filtergraph.\n"
                                   " ..C zscale            V->V       Apply resizing.\n"
                                   " ... buffer            |->V       Buffer video frames.\n";
        QCOMPARE(
            FFmpegProgram::filtersIn(listing),
            (QSet<QString>{QStringLiteral("abench"), QStringLiteral("zscale"), QStringLiteral("buffer")}));
        QVERIFY(FFmpegProgram::filtersIn("ffmpeg: command not found\n").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
