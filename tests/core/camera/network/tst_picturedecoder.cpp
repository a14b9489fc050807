// The decoder child of a network camera, fed the way the live capture feeds it: from the last key frame
// on. Its first pictures are of that group, at the asked size, in the camera's colours; a decoder that
// waited for the camera's next key frame would leave a new tile or a resized one without a picture for up
// to a key-frame interval (seconds on many cameras).
#include "camera/network/picturedecoder.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QTest>

using namespace camloom;
using namespace camloom::test;

namespace {

// One second of noisy red as H.264 in MPEG-TS: one key frame and nine pictures after it, and no next key
// frame to fall back on.
QByteArray redGroupOfPictures()
{
    return h264MpegTs(QStringLiteral("color=c=red:size=320x240:rate=10,noise=alls=20:allf=t"), 1, 10);
}

} // namespace

class TestPictureDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesFromTheKeyFrameItStartsOn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("a tile, smaller than the camera") << QSize(160, 120);
        QTest::newRow("an enlarged view, larger") << QSize(640, 480);
    }
    void picturesFromTheKeyFrameItStartsOn()
    {
        QFETCH(QSize, size);
        TestEnv env;
        const QByteArray group = redGroupOfPictures();
        QVERIFY(!group.isEmpty());
        LoggingService log;
        QObject owner;
        PictureDecoder decoder(size, &log, QStringLiteral("test"), QString(), &owner);
        QList<Picture> pictures;
        connect(&decoder, &PictureDecoder::picturesReady, this, [&] { pictures += decoder.takePictures(); });
        decoder.start();
        // The input stays open, as a camera's does: nothing comes from ffmpeg flushing at the end.
        decoder.feed(group, true);
        QVERIFY2(waitUntil([&] { return !pictures.isEmpty(); }, 20000), qPrintable(decoder.lastErrorLine()));
        QCOMPARE(pictures.last().size(), size);
        QCOMPARE(pictures.last().bytes(), Picture::byteCount(size));
        const QImage last = pictures.last().toImage();
        const QColor middle = last.pixelColor(size.width() / 2, size.height() / 2);
        QVERIFY2(middle.red() > 180 && middle.green() < 80 && middle.blue() < 80, qPrintable(middle.name()));
        decoder.terminate();
        QVERIFY(waitUntil([&] { return !decoder.isRunning(); }));
    }
};

QTEST_GUILESS_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
