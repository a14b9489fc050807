// Live capture against real child processes: the fake ffmpeg turns the AVFoundation (or v4l2) command line
// into a real ffmpeg encoding a test source, so the bytes, the timing and the exits are real.
#include "camera/capturebackend.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/ffmpegprogram.h"
#include "camera/framestream.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <memory>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::waitUntil;

namespace {

// The last field is what ends up behind -i on the command line: "-i 0" here, "-i /dev/video0" for
// the v4l2 camera further down.
const CameraDevice Camera0{QStringLiteral("ffmpeg_0"), QStringLiteral("FaceTime HD Camera"), 0,
                           QStringLiteral("0")};

// Members are built top to bottom and destroyed bottom to top, so the service, which is given a
// pointer to the log, goes first and the environment last.
struct Fixture
{
    // The backend is passed in rather than chosen by platform, so both the AVFoundation and the
    // v4l2 command line can be tested on either system.
    explicit Fixture(std::unique_ptr<CaptureBackend> backend = std::make_unique<AvFoundationBackend>())
        : service(&log, std::move(backend), nullptr, std::chrono::milliseconds(300))
    {
    }

    QStringList messages(LogLevel level) const
    {
        QStringList out;
        for (const LogEntry &entry : log.entries()) {
            if (entry.level == level)
                out << entry.message;
        }
        return out;
    }
    // Matches the start of a message because some lines end in a value that varies, such as the
    // exit code after "exited: ".
    bool logged(const QString &prefix) const
    {
        for (const LogEntry &entry : log.entries()) {
            if (entry.message.startsWith(prefix))
                return true;
        }
        return false;
    }
    // Reads the fake's call record afresh and keeps the lines that end in pipe:1 and mention
    // mjpeg. Other calls drop out, and so does the empty piece that split() leaves behind the last
    // newline. A file that cannot be opened gives an empty list, the same as no captures.
    QStringList captureCalls() const
    {
        QFile file(env.callsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList calls;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1String("pipe:1")) && line.contains(QLatin1String("mjpeg")))
                calls << line;
        }
        return calls;
    }

    TestEnv env;
    LoggingService log;
    FFmpegCameraService service;
};

// Collects the frames of one stream until it closes.
struct Listener
{
    // Frames are not replayed to late listeners, so tests that need the first one build the
    // listener before the event loop runs again after startCapture().
    explicit Listener(FrameStream *stream) : stream(stream), closedSpy(stream, &FrameStream::closed)
    {
        QObject::connect(stream, &FrameStream::frameReady, stream,
                         [this](const QByteArray &frame) { frames.append(frame); });
    }
    bool waitForFrames(int count, int ms = 10000)
    {
        return waitUntil([&] { return frames.size() >= count; }, ms);
    }
    bool waitClosed(int ms = 10000)
    {
        return waitUntil([&] { return closedSpy.count() > 0; }, ms);
    }

    // Turns null when the stream is deleted, which is how stopEndsStreamAndProcess() sees it go.
    QPointer<FrameStream> stream;
    QSignalSpy closedSpy;
    QList<QByteArray> frames;
};

// Signal 0 delivers nothing and just asks whether the process exists. Pids of 0 and below are
// turned away first, because kill() takes those as process groups. A child that has exited but is
// not yet reaped still counts as alive.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesArriveAsJpegs()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        FrameStream *stream = f.service.startCapture(Camera0);
        QVERIFY(stream);
        Listener listener(stream);
        QVERIFY(listener.waitForFrames(5));

        for (const QByteArray &frame : std::as_const(listener.frames)) {
            // FF D8 opens a JPEG and FF D9 closes it, so the two checks together show that frames
            // are cut at image borders, however the pipe split the bytes.
            QVERIFY(frame.startsWith("\xFF\xD8"));
            QVERIFY(frame.endsWith("\xFF\xD9"));
            const QImage image = QImage::fromData(frame, "JPEG");
            QCOMPARE(image.size(), QSize(1280, 720));
        }
        // The same text is expected in the log line and in the fake's own record, so what is
        // logged is what was run.
        const QString args = QStringLiteral("-hide_banner -loglevel error -f avfoundation -framerate 30 "
                                            "-video_size 1280x720 -i 0 -f mjpeg -q:v 5 -r 30 pipe:1");
        QVERIFY(f.messages(LogLevel::Info).contains(QStringLiteral("Starting capture: ffmpeg ") + args));
        QCOMPARE(f.captureCalls(), QStringList{args});
        QVERIFY(f.service.isCapturing(Camera0.id));
    }

    void placeholdersHaveNoStream()
    {
        Fixture f;
        QCOMPARE(f.service.startCapture(CameraDevice::noCameras()), nullptr);
        QCOMPARE(f.service.startCapture(CameraDevice::noFFmpeg()), nullptr);
        QCOMPARE(f.service.runningChildCount(), 0);
    }

    void secondStartSharesTheProcess()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        FrameStream *first = f.service.startCapture(Camera0);
        // Still launching: the same stream, not a second process.
        QCOMPARE(f.service.startCapture(Camera0), first);
        // a and b are connected before the event loop has run since the start, so they hear the
        // same frames from the first one on.
        Listener a(first);
        Listener b(first);
        QVERIFY(a.waitForFrames(3));
        const qint64 pid = f.service.captureProcessId(Camera0.id);
        QVERIFY(pid > 0);
        // Running: again the same stream and the same process.
        QCOMPARE(f.service.startCapture(Camera0), first);
        Listener c(first);
        // If a has seen 3 frames here, b must reach 6, which shows that a third listener does not
        // cut off the earlier ones.
        const int before = int(a.frames.size());
        QVERIFY(c.waitForFrames(3));
        QVERIFY(b.waitForFrames(before + 3));

        QCOMPARE(f.service.captureProcessId(Camera0.id), pid);
        QCOMPARE(f.captureCalls().size(), 1);
        QCOMPARE(f.service.runningChildCount(), 1);
        QCOMPARE(a.frames.mid(0, b.frames.size()), b.frames);
        // The late listener hears from the moment it joined, the same bytes.
        QVERIFY(c.frames.size() <= a.frames.size());
        // With 6 frames in a and 3 in c, mid(3) takes the last three of a, which must equal all of
        // c.
        QCOMPARE(a.frames.mid(a.frames.size() - c.frames.size()), c.frames);
    }

    void stopEndsStreamAndProcess()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(listener.waitForFrames(2));
        // Taken while the capture runs: the service looks the pid up by camera id, and the stop
        // removes that id.
        const qint64 pid = f.service.captureProcessId(Camera0.id);
        QVERIFY(processAlive(pid));

        QCoro::waitFor(f.service.stopCapture(Camera0.id));
        // The stop completes only after the listeners heard the end.
        QCOMPARE(listener.closedSpy.count(), 1);
        QVERIFY(!f.service.isCapturing(Camera0.id));
        QVERIFY(f.logged(QStringLiteral("Stopped capture for ffmpeg_0")));
        // The closed signal was required at once, but the process gets time to exit: the stop need
        // not wait for it.
        QVERIFY(waitUntil([&] { return f.logged(QStringLiteral("Capture process for ffmpeg_0 exited: ")); }));
        QVERIFY(waitUntil([&] { return f.service.runningChildCount() == 0; }));
        QVERIFY(!processAlive(pid));
        // The stream goes away after telling its listeners.
        QVERIFY(waitUntil([&] { return listener.stream.isNull(); }));

        // Nothing to stop: completes at once.
        QCoro::waitFor(f.service.stopCapture(Camera0.id));
        QCoro::waitFor(f.service.stopCapture(QStringLiteral("ffmpeg_7")));
    }

    // A tile moved to another place stops and restarts its camera at once. The old process's exit notice
    // arrives after the new capture is in the tables and must leave it alone.
    void startRightAfterStopKeepsTheNewCapture()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        Listener old(f.service.startCapture(Camera0));
        QVERIFY(old.waitForFrames(2));
        const qint64 oldPid = f.service.captureProcessId(Camera0.id);

        // Not awaited yet, so the restart on the next line happens while the old capture is still
        // on its way out.
        auto stop = f.service.stopCapture(Camera0.id);
        FrameStream *fresh = f.service.startCapture(Camera0);
        QVERIFY(fresh);
        QVERIFY(fresh != old.stream.data());
        Listener now(fresh);
        QCoro::waitFor(std::move(stop));
        QVERIFY(waitUntil([&] { return !processAlive(oldPid); }));
        QVERIFY(waitUntil([&] { return f.logged(QStringLiteral("Capture process for ffmpeg_0 exited: ")); }));

        QVERIFY(now.waitForFrames(3));
        // Another 300 ms of event loop, so that a late effect of the old exit would show in the
        // checks below.
        QTest::qWait(300);
        QVERIFY(f.service.isCapturing(Camera0.id));
        QVERIFY(f.service.captureProcessId(Camera0.id) != oldPid);
        QCOMPARE(now.closedSpy.count(), 0);
        QCOMPARE(f.service.runningChildCount(), 1);
    }

    // Stop and start again before the first process has even started: the first one must not run on
    // outside the tables.
    void overlappingStartsLeaveOneProcess()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        FrameStream *first = f.service.startCapture(Camera0);
        Listener firstListener(first);
        auto stop = f.service.stopCapture(Camera0.id);
        Listener second(f.service.startCapture(Camera0));
        QVERIFY(second.stream != first);
        QCoro::waitFor(std::move(stop));

        QVERIFY(second.waitForFrames(3));
        // The first process may still be going down when the second one's frames arrive, so the
        // count is polled until it settles at one.
        QVERIFY(waitUntil([&] { return f.service.runningChildCount() == 1; }));
        // No frames, yet one closed signal: a stream stopped before it delivered anything still
        // tells its listeners.
        QCOMPARE(firstListener.frames.size(), 0);
        QCOMPARE(firstListener.closedSpy.count(), 1);
        QVERIFY(f.service.isCapturing(Camera0.id));
        QCOMPARE(second.closedSpy.count(), 0);
        QVERIFY(processAlive(f.service.captureProcessId(Camera0.id)));
    }

    void missingFFmpegEndsTheStream()
    {
        Fixture f;
        f.env.useNoFFmpeg();
        // A stream is handed out even without ffmpeg; the failure arrives later as its closed
        // signal, which leaves time to connect.
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(listener.waitClosed());
        QCOMPARE(listener.frames.size(), 0);
        const QStringList errors = f.messages(LogLevel::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to start capture for ffmpeg_0: ")),
                 qPrintable(errors.first()));
        QVERIFY(!f.service.isCapturing(Camera0.id));
        // The failed capture is gone: the next start tries again.
        f.env.useFakeFFmpeg();
        // Same service and same id as before: a leftover entry would hand back the closed stream,
        // and no frame would come.
        Listener again(f.service.startCapture(Camera0));
        QVERIFY(again.waitForFrames(1));
    }

    // The camera cannot be opened: ffmpeg says why on stderr and exits; the stream ends.
    void deviceFailureIsLoggedAndEndsTheStream()
    {
        Fixture f;
        f.env.useFakeFFmpeg(
            f.env.writeScenario(QStringLiteral("broken.txt"), QStringLiteral("capture: fail"), {}));
        // Unlike with a missing ffmpeg, the process does start here, so the log shows its stderr
        // at Verbose and its exit code at Info.
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(listener.waitClosed());
        QCOMPARE(listener.frames.size(), 0);
        QVERIFY(f.messages(LogLevel::Verbose)
                    .contains(QStringLiteral(
                        "[ffmpeg_0 stderr] [fake] Could not open the camera: Input/output error\n")));
        QVERIFY(
            f.messages(LogLevel::Info).contains(QStringLiteral("Capture process for ffmpeg_0 exited: 1")));
        QVERIFY(!f.service.isCapturing(Camera0.id));
    }

    // The exit code of a child ended by a signal is shown as the negative signal number.
    void signalledExitCodeIsNegative()
    {
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        sleeper.terminate();
        QVERIFY(sleeper.waitForFinished());
        // terminate() sends SIGTERM, number 15, hence -15. The minus keeps it apart from a program
        // that exits by itself with code 15.
        QCOMPARE(FFmpegProgram::exitCodeOf(sleeper), -15);

        QProcess exiting;
        exiting.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
        QVERIFY(exiting.waitForFinished());
        QCOMPARE(FFmpegProgram::exitCodeOf(exiting), 3);
    }

    void v4l2PassesMotionJpegThrough_data()
    {
        QTest::addColumn<QString>("mjpegSizes");
        QTest::addColumn<QString>("arguments");

        // The camera's own JPEGs are passed on: -input_format mjpeg asks the driver for them and
        // -c:v copy skips the encoder, so -q:v and the output -r are absent.
        const QString passThrough = QStringLiteral("-hide_banner -loglevel error -f v4l2 -input_format mjpeg "
                                                   "-framerate 30 -video_size 1280x720 -i /dev/video0 "
                                                   "-c:v copy -f mjpeg pipe:1");
        const QString encoded =
            QStringLiteral("-hide_banner -loglevel error -f v4l2 -framerate 30 "
                           "-video_size 1280x720 -i /dev/video0 -f mjpeg -q:v 5 -r 30 pipe:1");
        QTest::newRow("MJPEG at 1280x720") << QStringLiteral("1920x1080 1280x720 640x480") << passThrough;
        // A range is {min-max, step}, counted from the minimum: 1280 = 32 + 156 x 8 and 720 = 32 +
        // 86 x 8, so the wanted size is on offer.
        QTest::newRow("MJPEG by size ranges") << QStringLiteral("{32-1920, 8}x{32-1080, 8}") << passThrough;
        QTest::newRow("MJPEG only smaller") << QStringLiteral("640x480 320x240") << encoded;
        QTest::newRow("no MJPEG") << QString() << encoded;
    }

    void v4l2PassesMotionJpegThrough()
    {
        QFETCH(QString, mjpegSizes);
        QFETCH(QString, arguments);

        Fixture f(std::make_unique<V4l2Backend>());
        const QString header =
            mjpegSizes.isEmpty() ? QString() : QStringLiteral("mjpeg-sizes: ") + mjpegSizes;
        f.env.useFakeFFmpeg(f.env.writeScenario(QStringLiteral("v4l2.txt"), header, {}));
        const CameraDevice camera{QStringLiteral("ffmpeg_0"), QStringLiteral("Webcam"), 0,
                                  QStringLiteral("/dev/video0")};
        Listener listener(f.service.startCapture(camera));
        QVERIFY(listener.waitForFrames(2));
        QCOMPARE(f.captureCalls(), QStringList{arguments});
        QVERIFY(!QImage::fromData(listener.frames.first(), "JPEG").isNull());
    }

    // Reading ffmpeg's format listing, with the shapes real drivers print.
    void v4l2FormatListing_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("offers");

        // This line offers 1280x720 too, but as raw video. Rows that contain it check that the
        // size is looked up on the MJPEG line and not anywhere in the text.
        const QString raw = QStringLiteral("[video4linux2,v4l2 @ 0x1] Raw       :     yuyv422 :           "
                                           "YUYV 4:2:2 : 640x480 1280x720\n");
        const QString mjpeg = QStringLiteral("[video4linux2,v4l2 @ 0x1] Compressed:       mjpeg :          "
                                             "Motion-JPEG :");
        QTest::newRow("listed") << raw + mjpeg + " 640x480 1280x720 1920x1080\n" << true;
        QTest::newRow("emulated and listed") << mjpeg + " Emulated : 1280x720\n" << true;
        QTest::newRow("raw only at that size") << raw << false;
        // Both numbers of 12800x7200 begin with the wanted ones, so numbers have to be compared
        // whole.
        QTest::newRow("mjpeg at other sizes") << raw + mjpeg + " 640x480 12800x7200\n" << false;
        // 1280 = 16 + 79 x 16 and 720 = 16 + 44 x 16: inside the range and on the step grid.
        QTest::newRow("stepwise covering") << mjpeg + " {16-4096, 16}x{16-2160, 16}\n" << true;
        // The width lies within 16-4096, but 1280 - 16 = 1264 is not a multiple of 48 (26 x 48 =
        // 1248), so it is not a size of this range.
        QTest::newRow("stepwise off the grid") << mjpeg + " {16-4096, 48}x{16-2160, 16}\n" << false;
        QTest::newRow("stepwise too small") << mjpeg + " {16-640, 1}x{16-480, 1}\n" << false;
        QTest::newRow("other compressed format") << QStringLiteral("Compressed:        h264 :                "
                                                                   "H.264 : 1280x720\n")
                                                 << false;
    }

    void v4l2FormatListing()
    {
        QFETCH(QString, listing);
        QFETCH(bool, offers);
        QCOMPARE(V4l2Backend::offersMjpeg(listing, QSize(1280, 720)), offers);
    }

    void disposeStopsEveryCapture()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        const CameraDevice camera1{QStringLiteral("ffmpeg_1"), QStringLiteral("USB Camera"), 1,
                                   QStringLiteral("1")};
        Listener a(f.service.startCapture(Camera0));
        // Puts the two captures into different states: the first is delivering frames, the second
        // is disposed of right after its start.
        QVERIFY(a.waitForFrames(1));
        Listener b(f.service.startCapture(camera1));
        // The second one may still be launching: it must not survive the disposal either.
        QCoro::waitFor(f.service.dispose());
        QCOMPARE(a.closedSpy.count(), 1);
        QVERIFY(b.waitClosed());
        QVERIFY(waitUntil([&] { return f.service.runningChildCount() == 0; }));
        QVERIFY(f.service.captureIds().isEmpty());
    }
};

// Supplies a main() with a QCoreApplication, whose event loop the child processes and coroutines
// need, and no display. The .moc include that follows is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
