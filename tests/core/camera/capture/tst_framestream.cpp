// The publish time a frame stream hands its listeners with each frame, which the viewer's frame statistics
// measure the delay to the screen from; the sizes its viewers ask of a decoded camera, and JPEG made only
// while someone wants it.
#include "camera/capture/framestream.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <chrono>

using namespace camloom;

namespace {

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

class TestFrameStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Frames published one after another before any is delivered each keep their own time: a stream that
    // stamped only its latest publish would give every queued frame the last one's time.
    void everyFrameCarriesItsOwnPublishTime()
    {
        FrameStream stream(QStringLiteral("ffmpeg_0"));
        QList<QPair<QByteArray, qint64>> heard;
        connect(&stream, &FrameStream::frameReady, &stream, [&](const QByteArray &jpeg) {
            heard.append({jpeg, stream.frameTime()});
        });

        QList<QPair<qint64, qint64>> windows;
        for (const char *frame : {"a", "b", "c"}) {
            const qint64 before = now();
            stream.publish(QByteArray(frame));
            windows.append({before, now()});
            QThread::msleep(5);
        }
        QVERIFY(heard.isEmpty()); // delivered in a later turn only
        QTRY_COMPARE(heard.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(heard[i].first, QByteArray(1, char('a' + i)));
            QVERIFY2(heard[i].second >= windows[i].first && heard[i].second <= windows[i].second,
                     qPrintable(QStringLiteral("frame %1 time outside its publish call").arg(i)));
        }
    }

    // The decoder is asked for the box every view covers; a view that goes away or asks for nothing lets
    // go, and whoever needs JPEG or a snapshot asks for the camera's own size (an empty box).
    void wantedSizeFollowsItsViewers()
    {
        FrameStream stream(QStringLiteral("ffmpeg_net_1"));
        QSignalSpy changed(&stream, &FrameStream::wantsChanged);
        QObject grid;
        auto *expanded = new QObject;
        stream.setPictureSize(&grid, QSize(320, 180));
        stream.setPictureSize(expanded, QSize(200, 400));
        QCOMPARE(stream.wantedPictureSize(), QSize(320, 400));
        stream.setPictureSize(&grid, QSize(320, 180)); // the same again: nothing to tell
        QCOMPARE(changed.size(), 2);
        delete expanded;
        QCOMPARE(stream.wantedPictureSize(), QSize(320, 180));
        QObject share;
        stream.wantJpeg(&share, true);
        QVERIFY(stream.wantedPictureSize().isEmpty());
        stream.wantJpeg(&share, false);
        QCOMPARE(stream.wantedPictureSize(), QSize(320, 180));
        // Nobody asks any more (the grid hid or dropped its tile): small pictures, not the camera's own
        // size for nobody.
        stream.setPictureSize(&grid, QSize());
        QCOMPARE(stream.wantedPictureSize(), FrameStream::IdleSize);
        stream.holdFullSize(&share, true);
        QVERIFY(stream.wantedPictureSize().isEmpty());
    }

    // Pictures become JPEG only while someone wants it, and no more than 30 a second however fast they
    // come.
    void jpegOnlyWhileWanted()
    {
        FrameStream stream(QStringLiteral("ffmpeg_net_1"));
        QList<QByteArray> jpegs;
        int pictures = 0;
        connect(&stream, &FrameStream::frameReady, &stream, [&](const QByteArray &jpeg) { jpegs << jpeg; });
        connect(&stream, &FrameStream::pictureReady, &stream, [&] { ++pictures; });
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const Picture picture = Picture::fromImage(image);
        const auto publishFor = [&](int ms) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < ms) {
                stream.publishPicture(picture);
                QTest::qWait(5);
            }
        };
        publishFor(300);
        QVERIFY(pictures > 10);
        QCOMPARE(jpegs.size(), 0);

        QObject browser;
        stream.wantJpeg(&browser, true);
        publishFor(1000);
        QTest::qWait(100);
        QVERIFY2(jpegs.size() >= 10 && jpegs.size() <= 31, qPrintable(QString::number(jpegs.size())));
        QCOMPARE(QImage::fromData(jpegs.last(), "JPEG").size(), QSize(64, 48));

        stream.wantJpeg(&browser, false);
        QTest::qWait(100);
        const qsizetype before = jpegs.size();
        publishFor(300);
        QCOMPARE(jpegs.size(), before);
    }
};

QTEST_GUILESS_MAIN(TestFrameStream)
#include "tst_framestream.moc"
