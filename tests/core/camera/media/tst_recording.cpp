// Recordings and snapshots through the controller, the facade and real ffmpeg children (via the fake).
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/avfoundationsource.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <stdexcept>

using namespace camloom;
using camloom::test::probeVideo;
using camloom::test::TestEnv;
using camloom::test::VideoProbe;
using camloom::test::waitUntil;

namespace {

constexpr auto Grace = std::chrono::milliseconds(500);
const QString Camera0 = QStringLiteral("ffmpeg_0");

struct Fixture
{
    // The devices are listed with the fake; withFFmpeg false takes ffmpeg away afterwards.
    explicit Fixture(bool withFFmpeg = true)
    {
        env.useFakeFFmpeg();
        notifier = std::make_unique<CameraNotifier>(&cameras, &log, nullptr, std::chrono::milliseconds(200));
        QCoro::waitFor(notifier->loadDevices());
        if (!withFFmpeg)
            env.useNoFFmpeg();
    }

    // Messages of exactly this level and tag, in the order they were logged; tests rely on that
    // order when they take the first one.
    QStringList lines(LogLevel level, const QString &tag) const
    {
        QStringList out;
        for (const LogEntry &entry : log.entries()) {
            if (entry.level == level && entry.tag == tag)
                out << entry.message;
        }
        return out;
    }
    // One line for each run of the fake ffmpeg, holding its arguments. The child writes it from
    // its own process, so a test that has just started one has to wait for the line. A file that
    // cannot be opened counts as no calls.
    QStringList calls() const
    {
        QFile file(env.callsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString folder() const { return env.documents() + QStringLiteral("/Camloom/recordings"); }

    // The order of these members matters: each one takes pointers to those above it, and
    // destruction runs in reverse, so the notifier goes first and the environment last. The
    // AVFoundation source is named outright, which fixes the form of the command lines the tests
    // compare.
    TestEnv env;
    LoggingService log;
    FFmpegCameraService ffmpeg{&log, std::make_unique<AvFoundationSource>(), nullptr, Grace};
    CameraService cameras{&log, &ffmpeg};
    std::unique_ptr<CameraNotifier> notifier;
};

// QCoro::waitFor never returns from a task that throws; this catches the controller's error instead.
template<typename T> QString errorOf(QCoro::Task<T> task)
{
    QString error;
    bool done = false;
    // The lambda captures nothing and gets all it needs as parameters. Parameters live in the
    // coroutine's frame, while captures would be gone with the temporary lambda at the first
    // suspension. The two references point at locals of errorOf, which is why the wait below comes
    // before the return.
    [](QCoro::Task<T> task, QString &error, bool &done) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // Set after success and after a caught error alike, since the wait below ends on this flag
        // and not on the error text.
        done = true;
    }(std::move(task), error, done);
    waitUntil([&] { return done; });
    return error;
}

// Matches a whole file name: the camera's name, an underscore, date and time, and the extension.
// The time is written with dashes in place of colons. The name must be passed as it appears on
// disk, with underscores for spaces; it is escaped, while the extension goes into the expression
// as it is.
QString namePattern(const QString &sanitisedName, const QString &extension)
{
    return QStringLiteral("^") + QRegularExpression::escape(sanitisedName) +
           QStringLiteral("_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.") + extension + QStringLiteral("$");
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one recording from start to finished file: the state and log after the start, the
    // exact ffmpeg command, the running time, the state after the stop, and last the length of the
    // file against the clock.
    void recordAboutThreeSeconds()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        QCOMPARE(f.notifier->recordingIds(), QStringList{Camera0});
        QVERIFY(f.notifier->isDurationTimerRunning());

        const QStringList started = f.lines(LogLevel::Info, CameraNotifier::Tag);
        QCOMPARE(started.size(), 1);
        QVERIFY(started.first().startsWith(QStringLiteral("Recording started: ")));
        // "Recording started: " is 19 characters long, so what remains is the path. The notifier's
        // log is where this test learns the file name.
        const QString path = started.first().mid(19);
        QCOMPARE(QFileInfo(path).absolutePath(), f.folder());
        QVERIFY2(QFileInfo(path).fileName().contains(QRegularExpression(
                     namePattern(QStringLiteral("FaceTime_HD_Camera"), QStringLiteral("mp4")))),
                 qPrintable(path));
        const QString arguments = QStringLiteral("-hide_banner -loglevel error -f avfoundation -framerate 30 "
                                                 "-video_size 1280x720 -i 0 -c:v libx264 -preset ultrafast "
                                                 "-pix_fmt yuv420p -y ") +
                                  path;
        // The list's contains() compares whole entries, so an added, missing or reordered argument
        // fails here, not just a wrong path.
        QVERIFY(waitUntil([&] { return f.calls().contains(arguments); }));
        QVERIFY(f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                    .contains(QStringLiteral("Starting recording: ") + path));

        // The duration timer publishes the running time; about three seconds of it, as the app counts.
        QVERIFY(
            waitUntil([&] { return f.notifier->recordingDurations().value(Camera0).toInt() >= 3; }, 20000));
        // Read before the stop, because the service forgets the start time with the recording, as
        // the check further down confirms.
        const QDateTime startedAt = *f.ffmpeg.recordingStartTime(Camera0);
        const double recorded = startedAt.msecsTo(QDateTime::currentDateTime()) / 1000.0;

        QCoro::waitFor(f.notifier->stopRecording(Camera0));
        QCOMPARE(f.notifier->recordingIds(), QStringList());
        QVERIFY(!f.notifier->isDurationTimerRunning());
        QVERIFY(f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                    .contains(QStringLiteral("Stopped recording for ffmpeg_0")));
        QVERIFY(f.lines(LogLevel::Info, CameraNotifier::Tag)
                    .contains(QStringLiteral("Recording stopped for ffmpeg_0")));
        // "q" lets ffmpeg finish the file and exit by itself (0), not on a SIGTERM (-15).
        QVERIFY(waitUntil([&] {
            return f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                .contains(QStringLiteral("Recording for ffmpeg_0 finished: 0"));
        }));
        QVERIFY(!f.ffmpeg.recordingStartTime(Camera0));

        const VideoProbe probe = probeVideo(path);
        QCOMPARE(probe.codecType, QStringLiteral("video"));
        // The clock also counts the time ffmpeg needs to start, and the file may end a little off
        // the moment of the stop, hence the margin. With 3.2 s on the clock, a file of 1.7 to 4.7
        // s passes.
        QVERIFY2(
            qAbs(probe.duration - recorded) <= 1.5,
            qPrintable(QStringLiteral("%1 s in the file, %2 s recorded").arg(probe.duration).arg(recorded)));
    }

    void secondStartLeavesTheFirstAlone()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        // Only recordings encode with libx264, so this counts the recording processes started so
        // far, including those that have ended.
        const auto recordings = [&] { return f.calls().filter(QStringLiteral("libx264")).size(); };
        QVERIFY(waitUntil([&] { return recordings() == 1; }));
        // Created after the first start, so that the change caused by that start is not counted.
        QSignalSpy changed(f.notifier.get(), &CameraNotifier::stateChanged);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        // Checked before the pause below, because the first recording's duration ticks raise the
        // same signal.
        QCOMPARE(changed.count(), 0);
        QVERIFY(f.lines(LogLevel::Warn, FFmpegCameraService::Tag)
                    .contains(QStringLiteral("Already recording ffmpeg_0")));
        // A second process that should not exist cannot be waited for. The pause gives one time to
        // reach the calls file before the count is taken again.
        QTest::qWait(300);
        QCOMPARE(recordings(), 1);
        QVERIFY(f.ffmpeg.isRecording(Camera0));
        QCoro::waitFor(f.notifier->stopRecording(Camera0));
    }

    void stopWithoutRecordingIsImmediate()
    {
        Fixture f;
        // Done before the event loop ever runs: nothing was waited for.
        QCoro::Task<> stop = f.notifier->stopRecording(Camera0);
        QVERIFY(stop.isReady());
        // The notifier logs the stop even when there was nothing to stop. Comparing the whole list
        // also shows that it logged nothing else at this level, device loading included.
        QCOMPARE(f.lines(LogLevel::Info, CameraNotifier::Tag), QStringList{"Recording stopped for ffmpeg_0"});
        QVERIFY(!f.notifier->isDurationTimerRunning());
    }

    // A stop followed at once by a new start: the old stop's clean-up must not take the new recording's
    // start time (its duration would stop showing), and the old exit notice must not remove it.
    void restartDuringTheStopGraceKeepsTheNewRecording()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        // Deliberately not waited for: the task is held while the next line starts a new recording
        // of the same camera, so the two overlap. Waiting here would turn this into a plain stop
        // and start.
        auto stop = f.notifier->stopRecording(Camera0);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        QCoro::waitFor(std::move(stop));
        // One exit notice is expected, that of the old process. A second one would mean that the
        // new recording had ended too.
        QVERIFY(waitUntil([&] {
            return f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                       .filter(QStringLiteral("finished: "))
                       .size() == 1;
        }));
        // Leaves time for late clean-up of the old recording to do its damage before the new one
        // is checked.
        QTest::qWait(200);
        QVERIFY(f.ffmpeg.isRecording(Camera0));
        QVERIFY(f.ffmpeg.recordingStartTime(Camera0));
        QCoro::waitFor(f.notifier->stopRecording(Camera0));
        QVERIFY(!f.ffmpeg.isRecording(Camera0));
    }

    // ffmpeg gives up on its own (device lost): the tile must not go on showing a recording that is not
    // happening. The id leaves the recording list, and the duration timer stops with the last one.
    void recordingThatDiesOnItsOwnShowsAsStopped()
    {
        Fixture f;
        // The scenario is swapped after the fixture has listed the cameras, so the start finds its
        // device and only the process fails. The empty listing does no harm, as the devices are
        // not loaded again.
        f.env.useFakeFFmpeg(
            f.env.writeScenario(QStringLiteral("broken.txt"), QStringLiteral("capture: fail"), {}));
        QSignalSpy changes(f.notifier.get(), &CameraNotifier::stateChanged);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        // The start itself succeeds here; the failure shows only when the child exits with code 1.
        // The id may leave the notifier's list a little later, which is why that is waited for
        // separately below.
        QVERIFY(waitUntil([&] {
            return f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                .contains(QStringLiteral("Recording for ffmpeg_0 finished: 1"));
        }));
        QVERIFY(f.lines(LogLevel::Verbose, FFmpegCameraService::Tag)
                    .contains(QStringLiteral(
                        "[ffmpeg_0 rec stderr] [fake] Could not open the camera: Input/output error")));
        QVERIFY(!f.ffmpeg.isRecording(Camera0));
        QVERIFY(waitUntil([&] { return f.notifier->recordingIds().isEmpty(); }));
        QVERIFY(f.notifier->recordingDurations().isEmpty());
        // No duration ticks any more.
        const int seen = int(changes.count());
        // Twice the 200 ms the fixture hands to the notifier, so a timer still running would show
        // up in the count.
        QTest::qWait(400);
        QCOMPARE(int(changes.count()), seen);
        // A stop from the interface afterwards finds nothing and changes nothing.
        QCoro::waitFor(f.notifier->stopRecording(Camera0));
        QCOMPARE(f.notifier->recordingIds(), QStringList());
    }

    // Two kinds of failure are told apart. A known camera without ffmpeg is logged by the service
    // and the task ends normally, while an unknown id makes the task throw.
    void failedStartsChangeNothing()
    {
        Fixture f(false);
        QSignalSpy changed(f.notifier.get(), &CameraNotifier::stateChanged);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        QCOMPARE(changed.count(), 0);
        const QStringList errors = f.lines(LogLevel::Error, FFmpegCameraService::Tag);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().startsWith(QStringLiteral("Failed to start recording: ")));
        QVERIFY(!f.notifier->isDurationTimerRunning());

        QCOMPARE(errorOf(f.notifier->startRecording(QStringLiteral("ffmpeg_9"))),
                 QStringLiteral("Device not found"));
        QCOMPARE(errorOf(f.notifier->takeSnapshot(QStringLiteral("ffmpeg_9"))),
                 QStringLiteral("Device not found"));
    }

    // A snapshot is taken at 1920x1080, whereas recordings use 1280x720. ffmpeg writes the PNG to
    // its standard output and the notifier saves it, so the file's size must equal the byte count
    // the service logged.
    void snapshotIsWrittenAsPng()
    {
        Fixture f;
        // The request returns no task to wait on, so its result comes through this signal: the
        // camera's id first, then the path.
        QSignalSpy taken(f.notifier.get(), &CameraNotifier::snapshotTaken);
        f.notifier->requestSnapshot(Camera0);
        QVERIFY(taken.wait(20000));
        const QString path = taken.first().at(1).toString();
        QCOMPARE(taken.first().at(0).toString(), Camera0);
        QCOMPARE(f.notifier->lastSnapshotPath(), path);
        QCOMPARE(QFileInfo(path).absolutePath(), f.folder());
        QVERIFY2(QFileInfo(path).fileName().contains(QRegularExpression(
                     namePattern(QStringLiteral("FaceTime_HD_Camera"), QStringLiteral("png")))),
                 qPrintable(path));
        QImage image(path, "PNG");
        QCOMPARE(image.size(), QSize(1920, 1080));

        QCOMPARE(f.calls().last(), QStringLiteral("-hide_banner -loglevel error -f avfoundation -video_size "
                                                  "1920x1080 -i 0 -frames:v 1 -f image2 -c:v png pipe:1"));
        QVERIFY(f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                    .contains(QStringLiteral("Snapshot captured: %1 bytes").arg(QFileInfo(path).size())));
        QVERIFY(
            f.lines(LogLevel::Info, CameraNotifier::Tag).contains(QStringLiteral("Snapshot saved: ") + path));
    }

    // Saving and capturing fail separately: when the folder cannot be made, the caller still gets
    // the picture, the notifier logs the reason, and no path is remembered as the last snapshot.
    void snapshotThatCannotBeWrittenStillReturnsTheBytes()
    {
        Fixture f;
        QVERIFY(QDir(f.folder()).removeRecursively());
        QFile blocker(f.folder()); // a file where the folder was
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const std::optional<QByteArray> png = QCoro::waitFor(f.notifier->takeSnapshot(Camera0));
        QVERIFY(png);
        QVERIFY(QImage::fromData(*png, "PNG").size() == QSize(1920, 1080));
        QCOMPARE(f.notifier->lastSnapshotPath(), QString());
        const QStringList errors = f.lines(LogLevel::Error, CameraNotifier::Tag);
        QCOMPARE(errors, QStringList{QStringLiteral("Failed to init recording dir: ") + f.folder() +
                                     QStringLiteral(" is a file, not a folder")});
    }

    // In the first row the process never starts and in the second it runs and exits with 1. Only
    // the beginning of the message is compared, since the rest of a start error is not fixed by
    // the test.
    void snapshotFailures_data()
    {
        QTest::addColumn<bool>("ffmpegMissing");
        QTest::addColumn<QString>("error");
        QTest::newRow("ffmpeg missing") << true << "Snapshot error: ";
        QTest::newRow("ffmpeg fails") << false << "Snapshot failed: exit 1";
    }

    void snapshotFailures()
    {
        QFETCH(bool, ffmpegMissing);
        QFETCH(QString, error);
        Fixture f(!ffmpegMissing);
        if (!ffmpegMissing)
            f.env.useFakeFFmpeg(
                f.env.writeScenario(QStringLiteral("broken.txt"), QStringLiteral("capture: fail"), {}));
        QSignalSpy changed(f.notifier.get(), &CameraNotifier::stateChanged);
        QCOMPARE(QCoro::waitFor(f.notifier->takeSnapshot(Camera0)), std::nullopt);
        QCOMPARE(changed.count(), 0);
        // Also true when the folder does not exist, so this says only that no file was left
        // behind.
        QVERIFY(QDir(f.folder()).isEmpty());
        const QStringList errors = f.lines(LogLevel::Error, FFmpegCameraService::Tag);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
    }

    void placeholdersDoNothing()
    {
        Fixture f(false);
        // Loading again without ffmpeg replaces the cameras from the fixture with the placeholder
        // entry.
        QCoro::waitFor(f.notifier->loadDevices());
        QCOMPARE(f.notifier->state().devices.first().id, CameraDevice::NoFFmpegId);
        // Counted after the reload, so that only the two calls below can add entries. Unlike an
        // unknown id, the placeholder's id neither throws nor logs.
        const int entries = int(f.log.entries().size());
        QCoro::waitFor(f.notifier->startRecording(CameraDevice::NoFFmpegId));
        QCOMPARE(QCoro::waitFor(f.notifier->takeSnapshot(CameraDevice::NoFFmpegId)), std::nullopt);
        QCOMPARE(f.log.entries().size(), entries);
    }

    // The end of the run: without an event loop, a recording still gets its "q" and finishes its file.
    void shutdownFinishesRecordings()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        // A live capture runs beside the recording, so the child count after the shutdown covers
        // both kinds of process.
        QVERIFY(f.notifier->streamFor(Camera0));
        const QString path = f.lines(LogLevel::Info, CameraNotifier::Tag).first().mid(19);
        // Stopped once ffmpeg is well into writing: a busy machine can take a second just to start it.
        QVERIFY(waitUntil([&] { return QFileInfo(path).size() > 100000; }, 20000));
        QTest::qWait(500);
        // Blocks until the children are gone, so the checks after it read the results directly and
        // do not wait for them.
        f.ffmpeg.shutdown();
        QCOMPARE(f.ffmpeg.runningChildCount(), 0);
        QVERIFY(f.lines(LogLevel::Info, FFmpegCameraService::Tag)
                    .contains(QStringLiteral("Recording for ffmpeg_0 finished: 0")));
        const VideoProbe probe = probeVideo(path);
        QCOMPARE(probe.codecType, QStringLiteral("video"));
        QVERIFY(probe.duration > 0.4);
    }

    // One camera records while another streams, so both lists have something to clear. The lists
    // are empty as soon as dispose() is done, but the processes may take longer to exit and are
    // waited for.
    void disposeStopsRecordingsAndCaptures()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        QVERIFY(f.notifier->streamFor(QStringLiteral("ffmpeg_1")));
        QCoro::waitFor(f.notifier->dispose());
        QVERIFY(!f.notifier->isDurationTimerRunning());
        QVERIFY(f.ffmpeg.recordingIds().isEmpty());
        QVERIFY(f.ffmpeg.captureIds().isEmpty());
        QVERIFY(waitUntil([&] { return f.ffmpeg.runningChildCount() == 0; }));
        QVERIFY(f.cameras.devices().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
