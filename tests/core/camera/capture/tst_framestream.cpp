// The publish time a frame stream hands its listeners with each frame, which the viewer's frame statistics
// measure the delay to the screen from.
#include "camera/capture/framestream.h"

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
};

QTEST_GUILESS_MAIN(TestFrameStream)
#include "tst_framestream.moc"
