// Motion detection on scenes made by ffmpeg's lavfi sources, read as a camera through the fake ffmpeg: the
// live capture, the small grey decode, the detector and the events, all real.
#include "motionscene.h"

#include <QTest>

using namespace camloom;
using namespace camloom::test;

class TestMotionScenes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scenes_data()
    {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QRectF>("mask");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("events");
        // When the square comes into the picture and stops moving, in seconds of the scene; -1 for never.
        QTest::addColumn<double>("entry");
        QTest::addColumn<double>("stop");

        QTest::newRow("square moving across")
            << sceneGraph({}, QStringLiteral("(t-3)*160-96")) << QRectF() << 7.0 << 1 << 3.0 << -1.0;
        QTest::newRow("lights on") << sceneGraph(
                                          QStringLiteral("eq=brightness='if(gte(t,3),0.3,0)':eval=frame"))
                                   << QRectF() << 6.0 << 0 << -1.0 << -1.0;
        QTest::newRow("strong noise")
            << sceneGraph(QStringLiteral("noise=alls=80:allf=t")) << QRectF() << 6.0 << 0 << -1.0 << -1.0;
        QTest::newRow("slow brightening over 20 s")
            << sceneGraph(QStringLiteral("eq=brightness='-0.3+0.6*min(t,20)/20':eval=frame")) << QRectF()
            << 21.0 << 0 << -1.0 << -1.0;
        // The square wanders inside the top left, which the mask covers.
        QTest::newRow("motion only in the mask")
            << sceneGraph({}, QStringLiteral("40+mod(t*100,200)"), QStringLiteral("40"))
            << QRectF(0, 0, 0.6, 0.35) << 6.0 << 0 << -1.0 << -1.0;
        QTest::newRow("square that stops") << sceneGraph({}, QStringLiteral("min((t-3)*160-96,200)"))
                                           << QRectF() << 11.0 << 1 << 3.0 << 4.85;
    }

    void scenes()
    {
        QFETCH(QString, graph);
        QFETCH(QRectF, mask);
        QFETCH(double, seconds);
        QFETCH(int, events);
        QFETCH(double, entry);
        QFETCH(double, stop);

        Watched w(graph);
        FrameStream *stream = w.service.startCapture(Camera0);
        QVERIFY(stream);
        SceneClock clock(stream);
        MotionService::Settings settings;
        settings.cameraName = QStringLiteral("Porch");
        settings.sensitivity = MotionSensitivity::Medium;
        settings.mask = {TimecodeBand};
        if (!mask.isNull())
            settings.mask.append(mask);
        w.motion.watch(Camera0, settings);
        QVERIFY(waitUntil([&] { return clock.hasFrames(); }, 15000));
        QTest::qWait(int(seconds * 1000));

        QCOMPARE(w.started.size(), events);
        if (entry >= 0) {
            const double start = clock.sceneSeconds(w.started.first().startMs);
            QVERIFY2(
                start >= entry - 0.1 && start <= entry + 0.5,
                qPrintable(QStringLiteral("started at %1 s, the square came at %2 s").arg(start).arg(entry)));
            QCOMPARE(w.started.first().cameraId, Camera0.id);
            QCOMPARE(w.started.first().cameraName, QStringLiteral("Porch"));
        }
        if (stop >= 0) {
            QCOMPARE(w.ended.size(), 1);
            const MotionEvent &event = w.ended.first();
            const double end = clock.sceneSeconds(event.endMs);
            QVERIFY2(
                end >= stop - 0.3 && end <= stop + 2.5,
                qPrintable(QStringLiteral("ended at %1 s, the square stopped at %2 s").arg(end).arg(stop)));
            // Said only once the picture had been still for the quiet time.
            QVERIFY(w.endedAtMs.first() - event.endMs >= MotionDetector::QuietMs - 100);
            QVERIFY(event.largestArea > 0.01 && event.largestArea < 0.2);
            // The thumbnail is a small picture of the scene.
            const GreyPicture thumbnail = GreyDecoder::decode(event.thumbnail, 640);
            QCOMPARE(thumbnail.width, 320);
            QCOMPARE(thumbnail.height, 240);
        }
        QVERIFY(!w.motion.isActive(Camera0.id) || stop < 0);
    }
};

QTEST_GUILESS_MAIN(TestMotionScenes)
#include "tst_motionscenes.moc"
