// Live capture against real child processes: the fake ffmpeg turns the AVFoundation (or v4l2) command line
// into a real ffmpeg encoding a test source, so the bytes, the timing and the exits are real.
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/avfoundationsource.h"
#include "camera/sources/localsource.h"
#include "camera/sources/v4l2source.h"
#include "ffmpeg/ffmpegprogram.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::waitUntil;

namespace {

// The last field is the input handed to ffmpeg after -i, here 0. The id is what the service's
// lookups, signals and log messages use.
const CameraDevice Camera0{QStringLiteral("ffmpeg_0"), QStringLiteral("FaceTime HD Camera"), 0,
                           QStringLiteral("0")};

// One complete setup per test: environment, log and service. The default backend is AVFoundation,
// and a test can pass another to get that platform's command lines on any system.
struct Fixture
{
    explicit Fixture(std::unique_ptr<LocalSource> backend = std::make_unique<AvFoundationSource>())
        : service(&log, std::move(backend), nullptr, std::chrono::milliseconds(300))
    {
    }

    // Returns the whole texts of one level in log order, for checks on an exact message or on how
    // often it was logged.
    QStringList messages(LogLevel level) const
    {
        QStringList out;
        for (const LogEntry &entry : log.entries()) {
            if (entry.level == level)
                out << entry.message;
        }
        return out;
    }
    // Looks at all levels and compares only the start, for messages whose end varies, such as one
    // that closes with an exit code.
    bool logged(const QString &prefix) const
    {
        for (const LogEntry &entry : log.entries()) {
            if (entry.message.startsWith(prefix))
                return true;
        }
        return false;
    }
    // Reads the command lines that were recorded for ffmpeg, one per line, and so counts launches.
    // Only those that write MJPEG to standard output are kept; other runs of the program do not
    // count. No file yet means no launch yet, hence an empty list.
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

    // The order of these members matters. The service holds a pointer to the log, and members are
    // destroyed in reverse order, so the service goes first while the log and the environment
    // still exist.
    TestEnv env;
    LoggingService log;
    FFmpegCameraService service;
};

// Collects the frames of one stream until it closes.
struct Listener
{
    // Connects at once, so frames holds what arrived from this moment on. A listener made later on
    // the same stream starts with an empty list.
    explicit Listener(FrameStream *stream) : stream(stream), closedSpy(stream, &FrameStream::closed)
    {
        QObject::connect(stream, &FrameStream::frameReady, stream,
                         [this](const QByteArray &frame) { frames.append(frame); });
    }
    // Counts all frames since the listener was made, not since this call. To wait for new ones,
    // add the current count first.
    bool waitForFrames(int count, int ms = 10000)
    {
        return waitUntil([&] { return frames.size() >= count; }, ms);
    }
    bool waitClosed(int ms = 10000)
    {
        return waitUntil([&] { return closedSpy.count() > 0; }, ms);
    }

    // Becomes null when the stream is deleted, which lets a test watch for the deletion without
    // touching a dead object.
    QPointer<FrameStream> stream;
    QSignalSpy closedSpy;
    QList<QByteArray> frames;
};

// Signal 0 delivers nothing and only checks that the process exists. An ended child still exists
// until it is reaped, so false means it is gone completely. The test for a positive number matters
// because kill treats 0 and negative values as groups of processes.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

// Each case that captures builds its own Fixture, so no process or log entry carries over to the
// next. Signals are checked through spies, launches through the recorded command lines, and
// processes through their ids.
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

        // The byte stream from the pipe has to be cut exactly at picture borders: FF D8 opens a
        // JPEG and FF D9 closes it. Decoding then shows that the bytes between them are whole.
        for (const QByteArray &frame : std::as_const(listener.frames)) {
            QVERIFY(frame.startsWith("\xFF\xD8"));
            QVERIFY(frame.endsWith("\xFF\xD9"));
            const QImage image = QImage::fromData(frame, "JPEG");
            QCOMPARE(image.size(), QSize(1280, 720));
        }
        // The full command line for the default mode. It is compared both with the log and with
        // what was really launched, so a changed argument has to be changed here too.
        const QString args = QStringLiteral("-hide_banner -loglevel error -f avfoundation -framerate 30 "
                                            "-video_size 1280x720 -i 0 -f mjpeg -q:v 5 -r 30 pipe:1");
        QVERIFY(f.messages(LogLevel::Info).contains(QStringLiteral("Starting capture: ffmpeg ") + args));
        QCOMPARE(f.captureCalls(), QStringList{args});
        QVERIFY(f.service.isCapturing(Camera0.id));
    }

    // The entries that stand for no cameras or no ffmpeg are devices only in form. Starting one
    // gives a null stream and no child, so callers have to check the result.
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
        // Both listeners connect before any event is handled, so neither can miss a frame that the
        // other gets.
        Listener a(first);
        Listener b(first);
        QVERIFY(a.waitForFrames(3));
        const qint64 pid = f.service.captureProcessId(Camera0.id);
        QVERIFY(pid > 0);
        // Running: again the same stream and the same process.
        QCOMPARE(f.service.startCapture(Camera0), first);
        Listener c(first);
        // The number of frames the first listener had when the third joined. Three more for the
        // second listener show that the newcomer did not cut off the earlier ones.
        const int before = int(a.frames.size());
        QVERIFY(c.waitForFrames(3));
        QVERIFY(b.waitForFrames(before + 3));

        QCOMPARE(f.service.captureProcessId(Camera0.id), pid);
        QCOMPARE(f.captureCalls().size(), 1);
        QCOMPARE(f.service.runningChildCount(), 1);
        // Slots run in the order they were connected, so the first listener has every frame at
        // least as early as the second. The second's list is therefore a prefix of the first's.
        QCOMPARE(a.frames.mid(0, b.frames.size()), b.frames);
        // The late listener hears from the moment it joined, the same bytes.
        QVERIFY(c.frames.size() <= a.frames.size());
        // The latecomer's frames must equal the tail of the first list. With 10 frames in the
        // first and 4 in the third, those from index 6 on are compared.
        QCOMPARE(a.frames.mid(a.frames.size() - c.frames.size()), c.frames);
    }

    void stopEndsStreamAndProcess()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(listener.waitForFrames(2));
        const qint64 pid = f.service.captureProcessId(Camera0.id);
        QVERIFY(processAlive(pid));

        // Runs the event loop until the stop task is done. The process may outlive that moment, so
        // its exit is waited for separately below.
        QCoro::waitFor(f.service.stopCapture(Camera0.id));
        // The stop completes only after the listeners heard the end.
        QCOMPARE(listener.closedSpy.count(), 1);
        QVERIFY(!f.service.isCapturing(Camera0.id));
        QVERIFY(f.logged(QStringLiteral("Stopped capture for ffmpeg_0")));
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

        // The task is kept and not waited for, so the new capture starts while the stop is still
        // under way. Waiting here would remove the overlap this case is about.
        auto stop = f.service.stopCapture(Camera0.id);
        FrameStream *fresh = f.service.startCapture(Camera0);
        QVERIFY(fresh);
        // A closed stream is not reused: whoever held the old one hears its end, and the new
        // capture gets a stream of its own.
        QVERIFY(fresh != old.stream.data());
        Listener now(fresh);
        QCoro::waitFor(std::move(stop));
        QVERIFY(waitUntil([&] { return !processAlive(oldPid); }));
        QVERIFY(waitUntil([&] { return f.logged(QStringLiteral("Capture process for ffmpeg_0 exited: ")); }));

        QVERIFY(now.waitForFrames(3));
        // Leaves time for late effects of the old exit. If that exit were matched by camera id
        // alone, the new capture would be dropped or restarted, and the checks below would show
        // it.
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
        // No events are handled between the first start and this call, so the stop meets a capture
        // that is still launching.
        auto stop = f.service.stopCapture(Camera0.id);
        Listener second(f.service.startCapture(Camera0));
        QVERIFY(second.stream != first);
        QCoro::waitFor(std::move(stop));

        QVERIFY(second.waitForFrames(3));
        // The count is waited for, since the first process may exist for a moment before it is
        // ended.
        QVERIFY(waitUntil([&] { return f.service.runningChildCount() == 1; }));
        // The first stream is closed exactly once and without a single frame, so pictures of the
        // second process did not leak into it.
        QCOMPARE(firstListener.frames.size(), 0);
        QCOMPARE(firstListener.closedSpy.count(), 1);
        QVERIFY(f.service.isCapturing(Camera0.id));
        QCOMPARE(second.closedSpy.count(), 0);
        QVERIFY(processAlive(f.service.captureProcessId(Camera0.id)));
    }

    // Without ffmpeg the camera waits, showing it reconnects; once ffmpeg is there the same stream flows.
    void missingFFmpegIsRetriedOnTheSameStream()
    {
        Fixture f;
        // Shortens the waits: the first falls from 1 s to 200 ms.
        f.service.setReconnectDelayScale(0.2);
        // Attached before the start so that the first signal cannot be missed. It carries the
        // camera id and whether reconnecting has begun (true) or ended (false).
        QSignalSpy reconnecting(&f.service, &FFmpegCameraService::captureReconnecting);
        f.env.useNoFFmpeg();
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(waitUntil([&] { return reconnecting.count() >= 1; }));
        QCOMPARE(reconnecting.first(), (QVariantList{Camera0.id, true}));
        QVERIFY(f.service.isReconnecting(Camera0.id));
        const QStringList errors = f.messages(LogLevel::Error);
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to start capture for ffmpeg_0: ")),
                 qPrintable(errors.first()));

        // The environment changes while the service is waiting, so this works only if a later
        // attempt looks for ffmpeg again instead of remembering that it was missing.
        f.env.useFakeFFmpeg();
        QVERIFY(listener.waitForFrames(1));
        QCOMPARE(listener.closedSpy.count(), 0);
        // The state ends once a picture has come, and the closing signal with false goes with it.
        QVERIFY(!f.service.isReconnecting(Camera0.id));
        QCOMPARE(reconnecting.last(), (QVariantList{Camera0.id, false}));
    }

    // The camera cannot be opened: ffmpeg says why and exits at once, again and again. The service keeps
    // trying with growing waits (1 s, then 2 s, ...) rather than in a tight loop, and logs each attempt.
    void failingCaptureBacksOff()
    {
        Fixture f;
        f.env.useFakeFFmpeg(
            f.env.writeScenario(QStringLiteral("broken.txt"), QStringLiteral("capture: fail"), {}));
        // Counts this process only, not its children, so the CPU time of the launched programs
        // does not blur the figure.
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        Listener listener(f.service.startCapture(Camera0));
        // 4.5 s lies between the third launch, due at 3 s, and the fourth at 7 s, with more than a
        // second to spare on either side.
        QTest::qWait(4500);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);

        QVERIFY(f.messages(LogLevel::Verbose)
                    .contains(QStringLiteral(
                        "[ffmpeg_0 stderr] [fake] Could not open the camera: Input/output error")));
        QVERIFY(
            f.messages(LogLevel::Info).contains(QStringLiteral("Capture process for ffmpeg_0 exited: 1")));
        // The first launch, then attempts after 1 s and 1 + 2 s; the next is due at 7 s.
        const int launches = int(f.captureCalls().size());
        // On time there are three launches, at 0, 1 and 3 s. Two are accepted because a slow
        // machine may delay the last.
        QVERIFY2(launches >= 2 && launches <= 3, qPrintable(QString::number(launches)));
        const QStringList info = f.messages(LogLevel::Info);
        // Attempt 1 may appear only once: a launch that fails must not reset the counter, or the
        // waits would never grow.
        QCOMPARE(info.count(QStringLiteral("Reconnecting capture for ffmpeg_0 (attempt 1)")), 1);
        QCOMPARE(listener.closedSpy.count(), 0);
        QVERIFY(f.service.isReconnecting(Camera0.id));
        // Waiting costs nothing: well under a second of this process's CPU in 4.5 s.
        const auto cpuMs = [](const rusage &r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 +
                   (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
        };
        QVERIFY2(cpuMs(after) - cpuMs(before) < 1000,
                 qPrintable(QString::number(cpuMs(after) - cpuMs(before))));
    }

    void reconnectWaitsGrowToTenSeconds()
    {
        using std::chrono::milliseconds;
        // The wait doubles from 1 s and is capped: attempt 4 waits 8 s, and attempt 5 would wait
        // 16 s but gets 10 s. Attempt 40 checks that the doubling does not overflow before the cap
        // applies.
        QCOMPARE(FFmpegCameraService::reconnectDelay(1), milliseconds(1000));
        QCOMPARE(FFmpegCameraService::reconnectDelay(2), milliseconds(2000));
        QCOMPARE(FFmpegCameraService::reconnectDelay(4), milliseconds(8000));
        QCOMPARE(FFmpegCameraService::reconnectDelay(5), milliseconds(10000));
        QCOMPARE(FFmpegCameraService::reconnectDelay(40), milliseconds(10000));
    }

    // ffmpeg killed outright (a crash, an unplugged camera): a new process takes over the same stream.
    void killedCaptureComesBackOnTheSameStream()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(listener.waitForFrames(3));
        QVERIFY(waitUntil([&] { return f.service.captureProcessId(Camera0.id) > 0; }));
        const qint64 first = f.service.captureProcessId(Camera0.id);
        // Attached only once the capture runs, so exactly two signals are expected: true when the
        // process is lost and false when pictures return.
        QSignalSpy reconnecting(&f.service, &FFmpegCameraService::captureReconnecting);
        ::kill(pid_t(first), SIGKILL);
        QVERIFY(waitUntil([&] { return reconnecting.count() == 1; }));
        // Taken after the loss was noticed, so the further frames waited for below have to come
        // from the replacement.
        const qsizetype before = listener.frames.size();

        QVERIFY(waitUntil([&] { return listener.frames.size() > before + 2; }, 8000));
        QCOMPARE(listener.closedSpy.count(), 0);
        const qint64 second = f.service.captureProcessId(Camera0.id);
        // A different process id on a stream that never closed: listeners stay connected and need
        // not know that the process changed.
        QVERIFY(second > 0 && second != first);
        QCOMPARE(reconnecting.count(), 2);
        QCOMPARE(reconnecting.last(), (QVariantList{Camera0.id, false}));
        QCOMPARE(
            f.messages(LogLevel::Info).count(QStringLiteral("Reconnecting capture for ffmpeg_0 (attempt 1)")),
            1);
        QVERIFY(QImage::fromData(listener.frames.last(), "JPG").width() > 0);
    }

    // A local camera whose driver hangs: ffmpeg runs on, ignores SIGTERM and never sends a picture. The
    // capture fails with the reason in the tile, the process is killed, and it is tried again.
    void aCameraThatSendsNothingFailsAndComesBack()
    {
        Fixture f;
        f.env.useFakeFFmpeg(
            f.env.writeScenario(QStringLiteral("hung.txt"), QStringLiteral("ignore-term: yes"), {}));
        f.service.setReconnectDelayScale(0.2);
        // The time without a picture is lowered to 2 s, and the same figure appears in the message
        // expected below.
        f.service.setStallTimeouts(std::chrono::seconds(2), std::chrono::seconds(2));
        QSignalSpy problems(&f.service, &FFmpegCameraService::captureProblem);
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(waitUntil([&] { return f.service.captureProcessId(Camera0.id) > 0; }));
        const qint64 first = f.service.captureProcessId(Camera0.id);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] { return !problems.isEmpty(); }, 8000));
        QCOMPARE(problems.first(),
                 (QVariantList{Camera0.id, QStringLiteral("No picture from the camera for 2 s")}));
        // The clock starts when the process is known, so the failure is due after about 2 s. The
        // other 4 s are slack for a busy machine.
        QVERIFY2(clock.elapsed() < 2000 + 4000, qPrintable(QString::number(clock.elapsed())));
        // A hung capture is killed outright (it has no file to finish): the next attempt follows the first
        // reconnect wait with a process of its own.
        QVERIFY(waitUntil(
            [&] {
                // Asks for a positive id that differs from the first, because no process may be
                // running between the two attempts.
                const qint64 now = f.service.captureProcessId(Camera0.id);
                return now > 0 && now != first;
            },
            10000));
        QCOMPARE(listener.closedSpy.count(), 0);
        // A new process alone does not end the state. This one sends no picture either, so the
        // camera still counts as reconnecting.
        QVERIFY(f.service.isReconnecting(Camera0.id));
    }

    // Stopping the camera while it waits: no process is started afterwards and nothing stays pending.
    void stopDuringTheWaitCancelsTheAttempt()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        // Makes the first wait 500 ms, long enough for the stop below to arrive while the attempt
        // is still pending.
        f.service.setReconnectDelayScale(0.5);
        Listener listener(f.service.startCapture(Camera0));
        QVERIFY(listener.waitForFrames(1));
        QVERIFY(waitUntil([&] { return f.service.captureProcessId(Camera0.id) > 0; }));
        QSignalSpy reconnecting(&f.service, &FFmpegCameraService::captureReconnecting);
        ::kill(pid_t(f.service.captureProcessId(Camera0.id)), SIGKILL);
        QVERIFY(waitUntil([&] { return reconnecting.count() == 1; }));
        // Taken during the wait, when only the first launch has happened. The same number after
        // the pause shows that the pending attempt was dropped.
        const int launches = int(f.captureCalls().size());

        QCoro::waitFor(f.service.stopCapture(Camera0.id));
        QVERIFY(listener.waitClosed());
        // Stopping also has to announce the end of the state, or a view that follows the signal
        // would go on showing a reconnect.
        QCOMPARE(reconnecting.last(), (QVariantList{Camera0.id, false}));
        QTest::qWait(1500); // three times the scaled first wait
        QCOMPARE(int(f.captureCalls().size()), launches);
        QCOMPARE(f.service.runningChildCount(), 0);
        QVERIFY(!f.service.isCapturing(Camera0.id));
        QVERIFY(!f.service.isReconnecting(Camera0.id));
        // The message is expected only when an attempt really begins, so its absence shows that
        // the timer did not fire.
        QVERIFY(!f.messages(LogLevel::Info)
                     .contains(QStringLiteral("Reconnecting capture for ffmpeg_0 (attempt 1)")));
    }

    // The exit code of a child ended by a signal is shown as the negative signal number.
    void signalledExitCodeIsNegative()
    {
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        // Sends SIGTERM, which is signal 15, hence the expected -15. QProcess's own exit code says
        // nothing useful after a crash exit, so a separate function is needed.
        sleeper.terminate();
        QVERIFY(sleeper.waitForFinished());
        QCOMPARE(FFmpegProgram::exitCodeOf(sleeper), -15);

        QProcess exiting;
        // A normal exit keeps its code with the sign unchanged, so the two kinds of ending cannot
        // be confused.
        exiting.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
        QVERIFY(exiting.waitForFinished());
        QCOMPARE(FFmpegProgram::exitCodeOf(exiting), 3);
    }

    void v4l2PassesMotionJpegThrough_data()
    {
        QTest::addColumn<QString>("mjpegSizes");
        QTest::addColumn<QString>("arguments");

        // The camera's own JPEGs are copied, so quality and output rate are absent. The input
        // format has to be named, or the driver might deliver raw pictures that cannot be copied
        // as MJPEG.
        const QString passThrough = QStringLiteral("-hide_banner -loglevel error -f v4l2 -input_format mjpeg "
                                                   "-framerate 30 -video_size 1280x720 -i /dev/video0 "
                                                   "-c:v copy -f mjpeg pipe:1");
        const QString encoded =
            QStringLiteral("-hide_banner -loglevel error -f v4l2 -framerate 30 "
                           "-video_size 1280x720 -i /dev/video0 -f mjpeg -q:v 5 -r 30 pipe:1");
        QTest::newRow("MJPEG at 1280x720") << QStringLiteral("1920x1080 1280x720 640x480") << passThrough;
        // Both sides lie on the grid of 8 that starts at 32: 32 + 156 x 8 = 1280 and 32 + 86 x 8 =
        // 720.
        QTest::newRow("MJPEG by size ranges") << QStringLiteral("{32-1920, 8}x{32-1080, 8}") << passThrough;
        // Motion-JPEG exists, but not at the size asked for, so the picture is encoded rather than
        // taken at a smaller size.
        QTest::newRow("MJPEG only smaller") << QStringLiteral("640x480 320x240") << encoded;
        QTest::newRow("no MJPEG") << QString() << encoded;
    }

    void v4l2PassesMotionJpegThrough()
    {
        QFETCH(QString, mjpegSizes);
        QFETCH(QString, arguments);

        Fixture f(std::make_unique<V4l2Source>());
        const QString header =
            mjpegSizes.isEmpty() ? QString() : QStringLiteral("mjpeg-sizes: ") + mjpegSizes;
        // An empty header leaves the scenario without any Motion-JPEG sizes, which is the row that
        // expects encoding.
        f.env.useFakeFFmpeg(f.env.writeScenario(QStringLiteral("v4l2.txt"), header, {}));
        const CameraDevice camera{QStringLiteral("ffmpeg_0"), QStringLiteral("Webcam"), 0,
                                  QStringLiteral("/dev/video0")};
        Listener listener(f.service.startCapture(camera));
        QVERIFY(listener.waitForFrames(2));
        // Exactly one capture is expected: the right arguments have to be chosen before the
        // launch, not found by a first attempt that fails.
        QCOMPARE(f.captureCalls(), QStringList{arguments});
        QVERIFY(!QImage::fromData(listener.frames.first(), "JPEG").isNull());
    }

    // Reading ffmpeg's format listing, with the shapes real drivers print.
    void v4l2FormatListing_data()
    {
        // Each row is asked about 1280x720 only, so the sizes in the listings are chosen around
        // it.
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("offers");

        const QString raw = QStringLiteral("[video4linux2,v4l2 @ 0x1] Raw       :     yuyv422 :           "
                                           "YUYV 4:2:2 : 640x480 1280x720\n");
        const QString mjpeg = QStringLiteral("[video4linux2,v4l2 @ 0x1] Compressed:       mjpeg :          "
                                             "Motion-JPEG :");
        QTest::newRow("listed") << raw + mjpeg + " 640x480 1280x720 1920x1080\n" << true;
        QTest::newRow("emulated and listed") << mjpeg + " Emulated : 1280x720\n" << true;
        // The size is there, but on the raw line. It has to be looked up on the Motion-JPEG line
        // alone.
        QTest::newRow("raw only at that size") << raw << false;
        // 12800x7200 begins with the same digits in both numbers, so a match that does not compare
        // whole numbers would wrongly accept it.
        QTest::newRow("mjpeg at other sizes") << raw + mjpeg + " 640x480 12800x7200\n" << false;
        // The braces give minimum, maximum and step for each side. 1280 is 16 + 79 x 16 and 720 is
        // 16 + 44 x 16, so both are on the grid.
        QTest::newRow("stepwise covering") << mjpeg + " {16-4096, 16}x{16-2160, 16}\n" << true;
        // Inside the range but between two steps: 1280 - 16 = 1264 is not a multiple of 48.
        QTest::newRow("stepwise off the grid") << mjpeg + " {16-4096, 48}x{16-2160, 16}\n" << false;
        QTest::newRow("stepwise too small") << mjpeg + " {16-640, 1}x{16-480, 1}\n" << false;
        // Being compressed at the right size is not enough, as only Motion-JPEG can be passed
        // through as single JPEG pictures.
        QTest::newRow("other compressed format") << QStringLiteral("Compressed:        h264 :                "
                                                                   "H.264 : 1280x720\n")
                                                 << false;
    }

    void v4l2FormatListing()
    {
        QFETCH(QString, listing);
        QFETCH(bool, offers);
        // Only reads text, so the rules are checked without a process or a v4l2 device.
        QCOMPARE(V4l2Source::offersMjpeg(listing, QSize(1280, 720)), offers);
    }

    void disposeStopsEveryCapture()
    {
        Fixture f;
        f.env.useFakeFFmpeg();
        // A second id gives a second capture with its own process and stream, so disposal has more
        // than one to end.
        const CameraDevice camera1{QStringLiteral("ffmpeg_1"), QStringLiteral("USB Camera"), 1,
                                   QStringLiteral("1")};
        Listener a(f.service.startCapture(Camera0));
        QVERIFY(a.waitForFrames(1));
        // Its first frame is not waited for on purpose, which leaves this capture at an early
        // stage when disposal begins.
        Listener b(f.service.startCapture(camera1));
        // The second one may still be launching: it must not survive the disposal either.
        QCoro::waitFor(f.service.dispose());
        QCOMPARE(a.closedSpy.count(), 1);
        QVERIFY(b.waitClosed());
        QVERIFY(waitUntil([&] { return f.service.runningChildCount() == 0; }));
        // The table of captures has to be empty as well. An entry left behind would make the
        // service report a camera that no longer runs.
        QVERIFY(f.service.captureIds().isEmpty());
    }
};

// Needs no display, but an application object has to exist, because child processes and signals
// depend on the event loop.
QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
