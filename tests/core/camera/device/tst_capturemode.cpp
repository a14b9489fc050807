/*
 * Checks how camera modes are read from ffmpeg's format listings, how a mode and the other camera
 * settings survive being stored, and that ffmpeg's recording filter turns a picture as the
 * in-process code does. Most cases are tables: a slot ending in _data fills the rows, and the slot
 * of the same name runs once per row and fetches the columns by name. Listings are parsed from
 * fixture text, so no camera is needed, while the orientation case runs an ffmpeg binary and
 * compares pixels. The cases share no state and may run in any order.
 */
#include "camera/device/cameraconfig.h"
#include "camera/device/capturemode.h"
#include "store/boxvalue.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;

namespace {

// A missing file aborts the whole run through qFatal. Returning empty text instead would look like
// a listing without modes and blur the real cause.
QString fixture(const QString &name)
{
    QFile file(QStringLiteral(CAMLOOM_SOURCE_DIR "/tests/core/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Reduces modes to their stored keys, in order, so a comparison covers the sorting as well as the
// content.
QStringList keys(const QList<CaptureMode> &modes)
{
    QStringList out;
    for (const CaptureMode &mode : modes)
        out << mode.key();
    return out;
}

// Every pixel differs from its mirror images and its turns, so a wrong flip or turn shows.
QImage asymmetric()
{
    // Red runs from 0 to 200 in steps of 40 and green from 0 to 180 in steps of 60, so nothing
    // overflows a channel and all 24 pixels differ. As the sides are unequal, a quarter turn also
    // changes the size.
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, x == 0 && y == 0 ? 255 : 0));
    }
    return image;
}

} // namespace

class TestCaptureMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected keys read size/format for v4l2 and size@rate for avfoundation. The order is by
    // falling pixel count, not width: 1760x1328 (2,337,280 pixels) comes before 1920x1080
    // (2,073,600).
    void listings_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("firstLabel");

        // The raw format survives only at 2304x1536, where no Motion-JPEG is expected, and the
        // label warns that such a mode is re-encoded.
        QTest::newRow("v4l2, Motion-JPEG preferred, H.264 left out, a raw-only size kept")
            << "v4l2"
            << "v4l2-formats-mjpeg.txt"
            << QStringList{"2304x1536/yuyv422", "1920x1080/mjpeg", "1280x720/mjpeg", "800x600/mjpeg",
                           "640x480/mjpeg",     "320x240/mjpeg",   "160x120/mjpeg"}
            << "2304x1536 (raw, re-encoded)";
        QTest::newRow("v4l2, raw only: first raw format per size, unsupported format skipped")
            << "v4l2"
            << "v4l2-formats-raw-only.txt"
            << QStringList{"1280x800/nv12", "1280x720/yuyv422", "640x480/yuyv422", "320x240/yuyv422"}
            << "1280x800 (raw, re-encoded)";
        QTest::newRow("v4l2, stepwise sizes offer the common ones inside the range")
            << "v4l2"
            << "v4l2-formats-stepwise.txt"
            << QStringList{"1920x1080/yuv420p", "1280x960/yuv420p", "1280x720/yuv420p",
                           "1024x768/yuv420p",  "960x540/yuv420p",  "800x600/yuv420p",
                           "640x480/yuv420p",   "640x360/yuv420p",  "320x240/yuv420p"}
            << "1920x1080 (raw, re-encoded)";
        QTest::newRow("avfoundation, built-in camera: repeated size once, portrait kept")
            << "avfoundation"
            << "avfoundation-modes-builtin.txt"
            << QStringList{"1760x1328@30", "1920x1080@30", "1080x1920@30", "1280x720@30", "640x480@30"}
            << "1760x1328, 30 fps";
        // One size can give two modes: 1280x720 appears at 60 and at 30 fps. 1920x1080 tops out at
        // 29.97, below 30, so it appears once.
        QTest::newRow("avfoundation, USB camera: fastest rate and 30 fps where both are allowed")
            << "avfoundation"
            << "avfoundation-modes-usb.txt" << QStringList{"3840x2160@15", "1920x1080@29.97", "1280x720@60",
                                                           "1280x720@30",  "640x480@60",      "640x480@30"}
            << "3840x2160, 15 fps";
        // The empty fixture name makes the test feed in an error line for a missing device, which
        // has to give an empty list.
        QTest::newRow("v4l2, nothing listed") << "v4l2"
                                              << "" << QStringList{} << "";
    }

    void listings()
    {
        QFETCH(QString, backend);
        QFETCH(QString, fixture);
        QFETCH(QStringList, modes);
        QFETCH(QString, firstLabel);
        // The leading :: is needed because the fetched column of the same name hides the function.
        const QString text =
            fixture.isEmpty() ? QStringLiteral("/dev/video0: No such device\n") : ::fixture(fixture);
        const QList<CaptureMode> parsed = backend == QLatin1String("v4l2")
                                              ? CaptureMode::parseV4l2(text)
                                              : CaptureMode::parseAvFoundation(text);
        QCOMPARE(keys(parsed), modes);
        // An empty list has no first element to read, so the label check is left out for the row
        // without modes.
        if (!parsed.isEmpty())
            QCOMPARE(parsed.first().label(), firstLabel);
        // What is stored names the same mode again.
        for (const CaptureMode &mode : parsed) {
            const CaptureMode again = CaptureMode::fromKey(mode.key());
            QCOMPARE(again, mode);
            // Compared on its own, so the check holds whatever the equality of modes takes into
            // account.
            QCOMPARE(again.needsEncoding, mode.needsEncoding);
        }
    }

    // A stored key comes from a file anyone can edit, and a format name ends up on ffmpeg's command line.
    void keysThatNameNoMode_data()
    {
        // Each row has to fall back to the default mode as a whole; no part of a bad key, such as
        // a usable size, may be kept.
        QTest::addColumn<QString>("key");
        QTest::newRow("default") << "default";
        QTest::newRow("empty") << "";
        QTest::newRow("zero size") << "0x720@30";
        QTest::newRow("option smuggled as format") << "640x480/mjpeg -i /etc/passwd";
        QTest::newRow("path as format") << "640x480/../x";
        QTest::newRow("huge size") << "123456x720";
        QTest::newRow("larger than any camera") << "16000x16000@1000";
        // This row and the next lie just one past the limits: 8193 against a side of 8192, and 241
        // against 240 fps.
        QTest::newRow("wider than any camera") << "8193x720@30";
        QTest::newRow("faster than any camera") << "640x480@241";
    }

    // The counterpart to the rejected keys: both limits are inclusive, so a check written with the
    // wrong comparison fails here.
    void theLargestModesStillRead()
    {
        const CaptureMode mode = CaptureMode::fromKey(QStringLiteral("8192x8192@240"));
        QCOMPARE(mode.size, QSize(8192, 8192));
        QCOMPARE(mode.frameRate, 240.0);
    }

    void keysThatNameNoMode()
    {
        QFETCH(QString, key);
        const CaptureMode mode = CaptureMode::fromKey(key);
        // A bad key raises no error. It reads as the default mode, whose label and effective size
        // are 1280x720.
        QVERIFY(mode.isDefault());
        QCOMPARE(mode.label(), QStringLiteral("Default (1280x720, 30 fps)"));
        QCOMPARE(mode.effectiveSize(), QSize(1280, 720));
    }

    // A map written by a newer version keeps the fields this one does not know, in their places.
    void storedFormKeepsUnknownFields()
    {
        BoxMap newer;
        // Entries are an ordered list of pairs with variant keys, so string and integer keys can
        // stand side by side and positions can be checked.
        newer.entries = {{QString("name"), QString("Old")},
                         {QString("zoom"), 2.5},
                         {QString("rotation"), qint64(90)},
                         {qint64(7), QString("integer key")}};
        CameraConfig config = CameraConfig::fromMap(newer);
        QCOMPARE(config.name, QStringLiteral("Old"));
        QCOMPARE(config.rotation, 90);
        config.name = QStringLiteral("Door");
        config.mirrored = true;
        config.captureMode = CaptureMode::fromKey(QStringLiteral("640x480/yuyv422"));
        // The old map is passed in as the base: known fields are replaced where they stand, here
        // the name at index 0, and unknown ones stay at 1 and 3.
        const BoxMap written = config.toMap(newer);
        QCOMPARE(written.entries.at(0), (QPair<QVariant, QVariant>(QString("name"), QString("Door"))));
        QCOMPARE(written.entries.at(1), (QPair<QVariant, QVariant>(QString("zoom"), 2.5)));
        QCOMPARE(written.entries.at(3), (QPair<QVariant, QVariant>(qint64(7), QString("integer key"))));
        // Mirroring and the capture mode had no entry in the old map, so equality here also shows
        // that toMap adds fields that were absent.
        QCOMPARE(CameraConfig::fromMap(written), config);
    }

    // Values of the wrong type or out of range read as the defaults rather than as nonsense.
    void storedFormWithBadValues()
    {
        BoxMap odd;
        // 45 is no quarter turn, the mirror flag and the name have the wrong types, and the aspect
        // is not a known one. Each alone would make the result differ from a default config.
        odd.entries = {{QString("rotation"), qint64(45)},
                       {QString("mirror"), QString("yes")},
                       {QString("aspect"), QString("ratio21x9")},
                       {QString("name"), qint64(3)}};
        const CameraConfig config = CameraConfig::fromMap(odd);
        QCOMPARE(config, CameraConfig{});
        BoxMap turned;
        // A negative quarter turn is valid and is brought into the range from 0: -90 + 360 = 270.
        turned.entries = {{QString("rotation"), qint64(-90)}};
        QCOMPARE(CameraConfig::fromMap(turned).rotation, 270);
    }

    // A stored name longer than the form allows is cut to it: every snapshot and recording of the camera
    // would otherwise fail for a file name too long.
    void storedNamesFitAFileName()
    {
        BoxMap stored;
        stored.entries = {{QString("name"), QString(300, QLatin1Char('n'))}};
        const CameraConfig config = CameraConfig::fromMap(stored);
        QCOMPARE(config.name.size(), CameraConfig::MaxNameLength);
        // Cut between the halves of a character outside the BMP, the half goes too.
        stored.entries = {
            {QString("name"), QString(79, QLatin1Char('n')) + QStringLiteral("\U0001F4F7 more")}};
        // The character after the 79 letters takes two UTF-16 units, the 80th and 81st. A cut
        // after 80 would leave a lone surrogate, so 79 units remain.
        QCOMPARE(CameraConfig::fromMap(stored).name, QString(79, QLatin1Char('n')));
    }

    // ffmpeg's filter for recordings must turn a picture exactly as the tile and snapshots do.
    void recordingFilterMatchesThePicture_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("mirrored");
        for (const int rotation : {0, 90, 180, 270}) {
            for (const bool mirrored : {false, true}) {
                // Without rotation or mirroring there is nothing to filter, so that pair is left
                // out and seven of the eight combinations remain.
                if (rotation || mirrored)
                    QTest::addRow("%d%s", rotation, mirrored ? " mirrored" : "") << rotation << mirrored;
            }
        }
    }

    void recordingFilterMatchesThePicture()
    {
        QFETCH(int, rotation);
        QFETCH(bool, mirrored);
        QTemporaryDir dir;
        const QString in = dir.filePath("in.png");
        const QString out = dir.filePath("out.png");
        QVERIFY(asymmetric().save(in));
        QProcess ffmpeg;
        // PNG is lossless and rgb24 keeps full colour, so the output can be compared exactly. A
        // format with chroma subsampling would change the colours of single pixels.
        ffmpeg.start(QStringLiteral(CAMLOOM_REAL_FFMPEG),
                     {"-hide_banner", "-loglevel", "error", "-i", in, "-vf",
                      CameraConfig::orientationFilter(rotation, mirrored), "-pix_fmt", "rgb24", "-y", out});
        // Also false when the program cannot be started, so the exit code below is only read from
        // a finished process.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        // Both sides are brought to one pixel format, since images in different formats do not
        // compare equal even when they look the same.
        const QImage expected =
            CameraConfig::oriented(asymmetric(), rotation, mirrored).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(QImage(out).convertToFormat(QImage::Format_RGB32), expected);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCaptureMode)
#include "tst_capturemode.moc"
