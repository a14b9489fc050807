// A camera's motion settings as they are stored, and what a headless watch makes of them.
#include "app/headlesswatch.h"
#include "camera/device/cameraconfig.h"
#include "store/boxvalue.h"

#include <QTest>

#include <limits>

using namespace camloom;

// Covers the stored form first, then what HeadlessWatch derives from it. No camera, process or
// event loop is involved; each case builds its own maps and configs.
class TestMotionConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fields are set to values other than the defaults, so one that is not written or not read
    // back makes the final comparison fail.
    void motionSettingsRoundTripBesideNewerFields()
    {
        BoxMap newer;
        newer.entries = {{QStringLiteral("fromTheFuture"), qint64(7)}};
        CameraConfig config;
        config.name = QStringLiteral("Porch");
        config.motionSensitivity = MotionSensitivity::High;
        config.recordOnMotion = true;
        config.notifyOnMotion = true;
        config.motionMask = {QRectF(0, 0, 0.25, 0.5), QRectF(0.5, 0.5, 0.5, 0.5)};
        const BoxMap written = config.toMap(newer);
        // The unknown field was first in the old map and has to stay first, with the motion fields
        // written after it.
        QCOMPARE(written.entries.first().first.toString(), QStringLiteral("fromTheFuture"));
        QCOMPARE(CameraConfig::fromMap(written), config);
        // Nothing stored: no sensitivity of its own, no recording, no mask.
        const CameraConfig plain = CameraConfig::fromMap(BoxMap{});
        // The sensitivity is optional: unset is a state of its own, distinct from a stored Off.
        QVERIFY(!plain.motionSensitivity);
        QVERIFY(!plain.recordOnMotion && !plain.notifyOnMotion && plain.motionMask.isEmpty());
    }

    // The numbers are a flat list read in fours: x, y, width, height, as fractions of the picture
    // from 0 to 1.
    void storedMasksKeepOnlyWhatLiesOnThePicture_data()
    {
        QTest::addColumn<QList<double>>("numbers");
        QTest::addColumn<QList<QRectF>>("mask");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("inside") << QList<double>{0.1, 0.2, 0.3, 0.4}
                                << QList<QRectF>{QRectF(0.1, 0.2, 0.3, 0.4)};
        // The rectangle spans x 0.5 to 1.5 and y -0.5 to 0.5. Clipped to 0..1, a square of 0.5
        // starting at (0.5, 0) is left.
        QTest::newRow("cut at the edge")
            << QList<double>{0.5, -0.5, 1.0, 1.0} << QList<QRectF>{QRectF(0.5, 0, 0.5, 0.5)};
        // Negative extents are turned round: from 0.5 back by 0.25 gives a corner at 0.25 and a
        // positive size.
        QTest::newRow("drawn backwards")
            << QList<double>{0.5, 0.5, -0.25, -0.25} << QList<QRectF>{QRectF(0.25, 0.25, 0.25, 0.25)};
        QTest::newRow("off the picture") << QList<double>{2, 2, 1, 1} << QList<QRectF>{};
        QTest::newRow("no area") << QList<double>{0.1, 0.1, 0, 0.5} << QList<QRectF>{};
        // Two rectangles, one with a NaN position and one with an infinite width. Both have to be
        // dropped rather than clipped.
        QTest::newRow("not numbers") << QList<double>{nan, 0, 0.5, 0.5, 0, 0, inf, 0.5} << QList<QRectF>{};
        // The fifth number starts a rectangle that is never completed. It is ignored, and the
        // complete one before it is kept.
        QTest::newRow("a piece of a rectangle")
            << QList<double>{0, 0, 0.5, 0.5, 0.1} << QList<QRectF>{QRectF(0, 0, 0.5, 0.5)};
        QList<double> many;
        QList<QRectF> kept;
        // Forty equal rectangles make 160 numbers, of which the first MaxMaskRects rectangles are
        // kept. As they are all alike, this also shows that duplicates are not merged.
        for (int i = 0; i < 40; ++i) {
            many << 0 << 0 << 0.5 << 0.5;
            if (i < CameraConfig::MaxMaskRects)
                kept << QRectF(0, 0, 0.5, 0.5);
        }
        QTest::newRow("too many") << many << kept;
    }

    void storedMasksKeepOnlyWhatLiesOnThePicture()
    {
        QFETCH(QList<double>, numbers);
        QFETCH(QList<QRectF>, mask);
        BoxMap map;
        // The list is stored as a typed QList<double> inside the variant, not as a list of
        // variants.
        map.entries = {{QStringLiteral("motionMask"), QVariant::fromValue(numbers)}};
        QCOMPARE(CameraConfig::fromMap(map).motionMask, mask);
    }

    void headlessWatchTakesTheCamerasOwnSettingsOrMedium_data()
    {
        QTest::addColumn<int>("stored"); // -1: none
        QTest::addColumn<bool>("recordOnMotion");
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<bool>("records");
        // With no sensitivity, or with Off, the watch uses Medium and records although
        // recordOnMotion is false. Only with another sensitivity of its own does the camera's
        // recordOnMotion decide.
        QTest::newRow("none of its own") << -1 << false << int(MotionSensitivity::Medium) << true;
        QTest::newRow("switched off")
            << int(MotionSensitivity::Off) << false << int(MotionSensitivity::Medium) << true;
        QTest::newRow("high, not recorded")
            << int(MotionSensitivity::High) << false << int(MotionSensitivity::High) << false;
        QTest::newRow("low, recorded")
            << int(MotionSensitivity::Low) << true << int(MotionSensitivity::Low) << true;
    }

    void headlessWatchTakesTheCamerasOwnSettingsOrMedium()
    {
        QFETCH(int, stored);
        QFETCH(bool, recordOnMotion);
        QFETCH(int, sensitivity);
        QFETCH(bool, records);
        CameraConfig config;
        // -1 leaves the optional unset, which a cast to the enum could not express.
        if (stored >= 0)
            config.motionSensitivity = MotionSensitivity(stored);
        config.recordOnMotion = recordOnMotion;
        const MotionService::Settings settings = HeadlessWatch::settingsFor(config, QStringLiteral("Porch"));
        QCOMPARE(int(settings.sensitivity), sensitivity);
        QCOMPARE(settings.record, records);
    }

    void eventLinesCannotDriveTheTerminal()
    {
        MotionEvent event;
        event.cameraId = QStringLiteral("ffmpeg_0");
        // The name holds a terminal title sequence (ESC ] 0 ; up to BEL) and a line break that
        // could fake a second event line.
        event.cameraName = QStringLiteral("Porch\x1b]0;owned\x07\nfake line");
        event.startMs = 1000;
        event.file = QStringLiteral("/rec/a\rb.mp4");
        const QString line = HeadlessWatch::line(event, true);
        QVERIFY(!line.contains(QChar(0x1b)) && !line.contains(QChar(7)));
        QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
        // Each control character becomes one question mark, so BEL and the line break give two in
        // a row. Only the end of the line is compared; what stands before the name is left open.
        QVERIFY(line.endsWith(
            QStringLiteral("  Porch?]0;owned??fake line (ffmpeg_0)  motion started  /rec/a?b.mp4")));
    }
};

QTEST_GUILESS_MAIN(TestMotionConfig)
#include "tst_motionconfig.moc"
