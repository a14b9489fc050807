/*
 * Runs camera discovery against a fake ffmpeg whose output each test sets, then compares the
 * devices, placeholders and log lines that come out. A listing passes through a LocalSource, which
 * stands for one backend, then FFmpegCameraService, then CameraService, whose answer is what the
 * tests read. The fake or absent ffmpeg is set up in TestEnv before the services are made. Device
 * identity and the capture arguments are checked without running any ffmpeg.
 */
#include "camera/cameraservice.h"
#include "camera/device/cameradevice.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/resolutionpreset.h"
#include "camera/sources/avfoundationsource.h"
#include "camera/sources/localsource.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using camloom::test::TestEnv;

namespace {

// Ends in a newline, as AudioHeader does, so rows can append device lines directly.
const QString AvHeader = QStringLiteral("[AVFoundation indev @ 0x7f9] AVFoundation video devices:\n");
const QString AudioHeader = QStringLiteral("[AVFoundation indev @ 0x7f9] AVFoundation audio devices:\n");

// Flattens each device to "id=name" in listing order, so a comparison checks ids, names and order
// together.
QStringList describe(const QList<CameraDevice> &devices)
{
    QStringList out;
    for (const CameraDevice &d : devices)
        out << d.id + u'=' + d.name;
    return out;
}

QStringList logLines(const LoggingService &log)
{
    QStringList out;
    for (const LogEntry &e : log.entries())
        out << e.levelTag() + u' ' + e.tag + u' ' + e.message;
    return out;
}

} // namespace

// Holds no members: a test that lists devices builds its own TestEnv, log and services, so no
// scenario or log entry carries over to the next.
class TestDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The header column goes into the scenario file ahead of the listing and sets exit codes; an
    // empty one leaves the fake ffmpeg's defaults.
    void listings_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QStringList>("devices");

        // The index is in the second pair of brackets, after the tag. The microphone also has
        // index 0, so reading on past the audio header would give a second ffmpeg_0.
        QTest::newRow("bracketed tags before the index")
            << "avfoundation" << QString()
            << AvHeader +
                   "[AVFoundation indev @ 0x7f9] [0] FaceTime HD Camera\n"
                   "[AVFoundation indev @ 0x7f9] [1] USB Camera\n" +
                   AudioHeader + "[AVFoundation indev @ 0x7f9] [0] MacBook Pro Microphone\n"
            << QStringList{"ffmpeg_0=FaceTime HD Camera", "ffmpeg_1=USB Camera"};
        // The id takes the printed index, not the position: a lone camera at [3] is ffmpeg_3.
        QTest::newRow("trailing blanks trimmed")
            << "avfoundation" << QString() << AvHeader + "[x] [3] Desk Cam  \t \n"
            << QStringList{"ffmpeg_3=Desk Cam"};
        QTest::newRow("audio section ignored")
            << "avfoundation" << QString()
            << AvHeader + "[x] [0] Cam\n" + AudioHeader + "[x] [1] Looks Like A Camera\n"
            << QStringList{"ffmpeg_0=Cam"};
        QTest::newRow("lines before the video header ignored")
            << "avfoundation" << QString() << "[x] [7] Not a device yet\n" + AvHeader + "[x] [0] Cam\n"
            << QStringList{"ffmpeg_0=Cam"};
        QTest::newRow("capture screens are devices too")
            << "avfoundation" << QString() << AvHeader + "[x] [0] Cam\n[x] [1] Capture screen 0\n"
            << QStringList{"ffmpeg_0=Cam", "ffmpeg_1=Capture screen 0"};
        // A bad line is skipped without ending the section: "[a]" is no number, yet the camera
        // after it is still found.
        QTest::newRow("non-matching lines skipped")
            << "avfoundation" << QString() << AvHeader + "garbage\n[x] [a] letters\n[x] [2] Real\n"
            << QStringList{"ffmpeg_2=Real"};
        QTest::newRow("empty video section") << "avfoundation" << QString() << AvHeader + AudioHeader
                                             << QStringList{"placeholder_no_cameras=No cameras detected"};
        QTest::newRow("empty listing") << "avfoundation" << QString() << QString()
                                       << QStringList{"placeholder_no_cameras=No cameras detected"};
        // The number comes from the device node, so gaps stay and /dev/video10 gives ffmpeg_10.
        // The leading asterisk is dropped, and empty brackets make the node's path the name.
        QTest::newRow("v4l2 several devices")
            << "v4l2" << QString()
            << "Auto-detected sources for video4linux2,v4l2:\n"
               "* /dev/video0 [Integrated Camera: Integrated C]\n"
               "  /dev/video2 [USB 2.0 Camera]\n"
               "  /dev/video10 []\n"
            << QStringList{"ffmpeg_0=Integrated Camera: Integrated C", "ffmpeg_2=USB 2.0 Camera",
                           "ffmpeg_10=/dev/video10"};
        // A listing that exits with 1 and names no device still means no cameras, not a missing
        // ffmpeg.
        QTest::newRow("v4l2 none") << "v4l2"
                                   << "listing-exit: 1"
                                   << "Auto-detected sources for video4linux2,v4l2:\n"
                                   << QStringList{"placeholder_no_cameras=No cameras detected"};
        // The listing does hold a camera, but the failed version check decides the result.
        QTest::newRow("ffmpeg fails its version check")
            << "avfoundation"
            << "version-exit: 1" << AvHeader + "[x] [0] Cam\n"
            << QStringList{"placeholder_no_ffmpeg=FFmpeg required for desktop cameras"};
        QTest::newRow("test pattern needs no listing")
            << "testpattern" << QString() << QString()
            << QStringList{"ffmpeg_0=Test Pattern 1", "ffmpeg_1=Test Pattern 2"};
    }

    void listings()
    {
        QFETCH(QString, backend);
        QFETCH(QString, header);
        QFETCH(QString, listing);
        QFETCH(QStringList, devices);

        TestEnv env;
        env.useFakeFFmpeg(env.writeScenario(QStringLiteral("scenario.txt"), header, listing));
        LoggingService log;
        FFmpegCameraService ffmpeg(&log, LocalSource::create(backend));
        CameraService cameras(&log, &ffmpeg);

        // waitFor runs a nested event loop until the coroutine ends, so the result is complete
        // before the comparisons.
        const QList<CameraDevice> found = QCoro::waitFor(cameras.enumerateDevices());
        QCOMPARE(describe(found), devices);
        QCOMPARE(describe(cameras.devices()), devices);
        for (const CameraDevice &d : found) {
            // "ffmpeg_" is seven characters, so mid(7) of "ffmpeg_10" leaves 10. A missing index
            // becomes -1, which matches no id in the table; placeholders must carry no index.
            if (d.isFFmpegDevice())
                QCOMPARE(d.ffmpegIndex.value_or(-1), d.id.mid(7).toInt());
            else
                QVERIFY(!d.ffmpegIndex);
        }
    }

    void logLinesOfASuccessfulListing()
    {
        TestEnv env;
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        LoggingService log;
        FFmpegCameraService ffmpeg(&log, std::make_unique<AvFoundationSource>());
        CameraService cameras(&log, &ffmpeg);
        QCoro::waitFor(cameras.enumerateDevices());
        // The whole log is compared, so an extra or reordered line fails too. CameraService's two
        // lines enclose those of FFmpegCamera.
        QCOMPARE(logLines(log), (QStringList{"INFO CameraService Enumerating camera devices...",
                                             "INFO FFmpegCamera Enumerating cameras via FFmpeg...",
                                             "INFO FFmpegCamera Found 2 camera(s) on macOS",
                                             "INFO CameraService Found 2 camera(s) via FFmpeg"}));
        // The listing command is exactly the AVFoundation one.
        QFile calls(env.callsFile());
        QVERIFY(calls.open(QIODevice::ReadOnly));
        // The closing newline makes an argument after "dummy" fail the test.
        QVERIFY(calls.readAll().contains("-hide_banner -list_devices true -f avfoundation -i dummy\n"));
    }

    void missingFFmpegGivesPlaceholderAndBothWarnings()
    {
        TestEnv env;
        env.useNoFFmpeg();
        LoggingService log;
        FFmpegCameraService ffmpeg(&log, std::make_unique<AvFoundationSource>());
        CameraService cameras(&log, &ffmpeg);
        // Asked before the enumeration, yet the log compared below begins with the enumeration:
        // this query must leave no line of its own.
        QVERIFY(!QCoro::waitFor(ffmpeg.isFFmpegAvailable()));
        const QList<CameraDevice> found = QCoro::waitFor(cameras.enumerateDevices());
        QCOMPARE(describe(found), QStringList{"placeholder_no_ffmpeg=FFmpeg required for desktop cameras"});
        QCOMPARE(logLines(log),
                 (QStringList{"INFO CameraService Enumerating camera devices...",
                              "INFO FFmpegCamera Enumerating cameras via FFmpeg...",
                              "WARN FFmpegCamera FFmpeg not found in PATH",
                              QStringLiteral("WARN CameraService FFmpeg not found \u2014 install FFmpeg for "
                                             "camera support")}));
    }

    void deviceIdentityAndText()
    {
        // Same id, but another name and index: equality rests on the id alone. Equal devices must
        // also hash alike, or a QSet or QHash could hold both.
        const CameraDevice a{QStringLiteral("ffmpeg_0"), QStringLiteral("Front"), 0, {}};
        const CameraDevice b{QStringLiteral("ffmpeg_0"), QStringLiteral("Renamed"), 4, {}};
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == CameraDevice::noCameras()));
        QCOMPARE(a.toString(), QStringLiteral("CameraDevice(ffmpeg_0: Front)"));
        QVERIFY(a.isFFmpegDevice());
        QVERIFY(!CameraDevice::noFFmpeg().isFFmpegDevice());
        QCOMPARE(ResolutionPreset::all().at(1).label(), QStringLiteral("720p (1280x720)"));
    }

    void captureInputArguments_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("withRate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("avfoundation live")
            << "avfoundation"
            << "2" << true << "-f avfoundation -framerate 30 -video_size 1280x720 -i 2";
        // Without a rate, -framerate is left out altogether.
        QTest::newRow("avfoundation snapshot") << "avfoundation"
                                               << "2" << false << "-f avfoundation -video_size 1280x720 -i 2";
        QTest::newRow("v4l2 opens the device node")
            << "v4l2"
            << "/dev/video2" << true << "-f v4l2 -framerate 30 -video_size 1280x720 -i /dev/video2";
        // Size and rate go inside the filter description here. A generated source has no clock of
        // its own, so -re holds it to its nominal rate.
        QTest::newRow("test pattern") << "testpattern"
                                      << "" << true << "-re -f lavfi -i testsrc2=size=1280x720:rate=30";
    }

    void captureInputArguments()
    {
        QFETCH(QString, backend);
        QFETCH(QString, input);
        QFETCH(bool, withRate);
        QFETCH(QString, expected);
        // The index is 2 in every row while the input varies, so "/dev/video2" can only come from
        // the input field.
        const CameraDevice device{QStringLiteral("ffmpeg_2"), QStringLiteral("Cam"), 2, input};
        const auto b = LocalSource::create(backend);
        // Joining keeps the order under test: ffmpeg applies input options to the -i that follows
        // them.
        QCOMPARE(
            b->inputArguments(device, QSize(1280, 720), withRate ? std::optional<double>(30) : std::nullopt)
                .join(u' '),
            expected);
    }
};

// Starts a QCoreApplication, which gives waitFor its event loop without needing a display.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
