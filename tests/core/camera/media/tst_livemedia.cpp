// Recordings and snapshots made from the live capture, against a stand-in camera that, like a real V4L2
// device, serves one process at a time: a second open fails with "Device or resource busy".
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/media/livesnapshot.h"
#include "camera/media/matroskawriter.h"
#include "camera/sources/v4l2source.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <csignal>

using namespace camloom;
using camloom::test::probeVideo;
using camloom::test::TestEnv;
using camloom::test::VideoProbe;
using camloom::test::waitUntil;

namespace {

const QString Camera0 = QStringLiteral("ffmpeg_0");
const QString Camera2 = QStringLiteral("ffmpeg_2"); // /dev/video2
const QString Listing = QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                       "  * /dev/video0 [Desk Camera]\n"
                                       "    /dev/video2 [Door Camera]\n");

struct Fixture
{
    // The cameras offer Motion-JPEG at the live size, so the capture copies it through as most webcams
    // allow; extra scenario lines go after.
    explicit Fixture(const QString &extra = {})
    {
        env.useFakeFFmpeg(env.writeScenario(
            QStringLiteral("v4l2.txt"), QStringLiteral("mjpeg-sizes: 1280x720 640x480\n") + extra, Listing));
        ffmpeg.setReconnectDelayScale(0.2);
        notifier = std::make_unique<CameraNotifier>(&cameras, &log, nullptr, std::chrono::milliseconds(200));
        QCoro::waitFor(notifier->loadDevices());
    }

    QStringList calls() const
    {
        QFile file(env.callsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Every process that opened a camera to stream it (format listings do not).
    QStringList deviceOpens() const
    {
        QStringList opens;
        for (const QString &call : calls()) {
            if (call.contains(QLatin1String("-i /dev/video")) &&
                !call.contains(QLatin1String("-list_formats")))
                opens << call;
        }
        return opens;
    }
    QString folder() const { return env.documents() + QStringLiteral("/Camloom/recordings"); }

    TestEnv env;
    LoggingService log;
    FFmpegCameraService ffmpeg{&log, std::make_unique<V4l2Source>(), nullptr, std::chrono::seconds(5)};
    CameraService cameras{&log, &ffmpeg};
    std::unique_ptr<CameraNotifier> notifier;
};

// What a tile sees: every frame of one camera, with the time it came.
struct Tile
{
    explicit Tile(FrameStream *stream) : stream(stream)
    {
        QObject::connect(stream, &FrameStream::frameReady, stream, [this](const QByteArray &jpeg) {
            frames.append(jpeg);
            arrivals.append(clock.elapsed());
        });
        clock.start();
    }
    bool waitForFrames(qsizetype count, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return frames.size() >= count; }, timeoutMs);
    }

    QPointer<FrameStream> stream;
    QList<QByteArray> frames;
    QList<qint64> arrivals;
    QElapsedTimer clock;
};

QImage decoded(const QByteArray &bytes, const char *format)
{
    return QImage::fromData(bytes, format).convertToFormat(QImage::Format_RGB32);
}

// The path a snapshot request ends in, with its error, through the view's own request.
QPair<QString, QString> requestSnapshot(CameraNotifier &notifier, const QString &id)
{
    QSignalSpy taken(&notifier, &CameraNotifier::snapshotTaken);
    notifier.requestSnapshot(id);
    if (!taken.wait(30000))
        return {};
    return {taken.first().at(1).toString(), taken.first().at(2).toString()};
}

} // namespace

class TestLiveMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The stand-in is only a fair test if it refuses a second reader the way a real camera does.
    void theStandInCameraServesOneReader()
    {
        Fixture f;
        Tile tile(f.notifier->streamFor(Camera0));
        QVERIFY(tile.waitForFrames(2));
        QProcess second;
        second.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-f"), QStringLiteral("v4l2"), QStringLiteral("-i"),
                      QStringLiteral("/dev/video0"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                      QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("pipe:1")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("Device or resource busy"));
        QVERIFY(f.calls().contains(QStringLiteral("BUSY /dev/video0")));
    }

    // The main use: a live tile, and from it a snapshot and a recording, all from one open of the camera.
    void snapshotAndRecordingUseTheOneOpenCamera()
    {
        Fixture f;
        Tile tile(f.notifier->streamFor(Camera0));
        QVERIFY(tile.waitForFrames(2));

        const auto [snapshotPath, snapshotError] = requestSnapshot(*f.notifier, Camera0);
        QVERIFY2(!snapshotPath.isEmpty(), qPrintable(snapshotError));
        QCOMPARE(QImage(snapshotPath, "PNG").size(), QSize(1280, 720));

        QSignalSpy started(f.notifier.get(), &CameraNotifier::recordingStarted);
        QSignalSpy failed(f.notifier.get(), &CameraNotifier::recordingFailed);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        QCOMPARE(started.count(), 1);
        const QString path = started.first().at(1).toString();
        const qsizetype from = tile.frames.size();
        QVERIFY(tile.waitForFrames(from + 90, 30000)); // three seconds of the camera's frames
        QCoro::waitFor(f.notifier->stopRecording(Camera0));
        QCOMPARE(failed.count(), 0);

        const VideoProbe probe = probeVideo(path);
        QCOMPARE(probe.codec, QStringLiteral("h264"));
        QVERIFY2(probe.duration > 2.5, qPrintable(QString::number(probe.duration)));
        QVERIFY2(!f.calls().contains(QStringLiteral("BUSY /dev/video0")), qPrintable(f.calls().join('\n')));
        QCOMPARE(f.deviceOpens().size(), 1);
        // The tile was never interrupted.
        QVERIFY(f.ffmpeg.isCapturing(Camera0));
        QVERIFY(tile.stream && !tile.stream->isClosed());
    }

    // A snapshot is the picture on the tile at that moment, not the first frame of a new capture.
    void snapshotsAreTheLivePicture()
    {
        Fixture f;
        Tile tile(f.notifier->streamFor(Camera0));
        QVERIFY(tile.waitForFrames(5));

        QList<QImage> shots;
        QList<QPair<qsizetype, qsizetype>> windows; // frames seen before the request and at its answer
        for (int shot = 0; shot < 2; ++shot) {
            if (shot > 0)
                QVERIFY(tile.waitForFrames(tile.frames.size() + 60, 30000)); // two seconds on
            const qsizetype before = tile.frames.size();
            const auto [path, error] = requestSnapshot(*f.notifier, Camera0);
            QVERIFY2(!path.isEmpty(), qPrintable(error));
            shots.append(QImage(path, "PNG").convertToFormat(QImage::Format_RGB32));
            windows.append({before, tile.frames.size()});
            // Both snapshots fall in one second: the second would replace the first's file.
            QVERIFY(QFile::rename(path, path + QString::number(shot)));
        }
        QVERIFY(!shots[0].isNull() && !shots[1].isNull());
        QVERIFY(shots[0] != shots[1]);
        for (int shot = 0; shot < 2; ++shot) {
            bool matched = false;
            // The newest frame when asked: the last one the tile had, or one published meanwhile.
            for (qsizetype i = qMax<qsizetype>(0, windows[shot].first - 1);
                 i < windows[shot].second && !matched; ++i)
                matched = decoded(tile.frames.at(i), "JPEG") == shots[shot];
            QVERIFY2(matched,
                     qPrintable(QStringLiteral("snapshot %1 matches no frame the tile showed").arg(shot)));
        }
        QCOMPARE(f.deviceOpens().size(), 1);
    }

    // Without a running capture (the command line), a snapshot starts one, takes its first whole frame
    // and stops it again.
    void snapshotWithoutATileStartsAndStopsACapture()
    {
        Fixture f;
        const std::optional<QByteArray> png = QCoro::waitFor(f.notifier->takeSnapshot(Camera2));
        QVERIFY(png);
        QCOMPARE(decoded(*png, "PNG").size(), QSize(1280, 720));
        QVERIFY(
            waitUntil([&] { return !f.ffmpeg.isCapturing(Camera2) && f.ffmpeg.runningChildCount() == 0; }));
        QCOMPARE(f.deviceOpens().size(), 1);
    }

    // The file keeps the camera's own timing: a camera that delivers 10 frames a second makes a file as
    // long as the time recorded, not one that plays three times too fast.
    void recordingKeepsTheCameraTiming_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("10 fps") << 10;
        QTest::newRow("30 fps") << 30;
    }

    void recordingKeepsTheCameraTiming()
    {
        QFETCH(int, rate);
        Fixture f(QStringLiteral("rate: %1\n").arg(rate));
        Tile tile(f.notifier->streamFor(Camera0));
        QVERIFY(tile.waitForFrames(2));
        QSignalSpy started(f.notifier.get(), &CameraNotifier::recordingStarted);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        QCOMPARE(started.count(), 1);
        const QString path = started.first().at(1).toString();
        // The recording's first frame is the first one published after it started.
        const qsizetype first = tile.frames.size();
        QVERIFY(tile.waitForFrames(first + 4 * rate + 1, 40000));
        const qsizetype last = tile.frames.size() - 1;
        QCoro::waitFor(f.notifier->stopRecording(Camera0));

        const double span = (tile.arrivals.at(last) - tile.arrivals.at(first)) / 1000.0;
        const VideoProbe probe = probeVideo(path);
        QVERIFY2(
            qAbs(probe.duration - span) <= 0.5,
            qPrintable(
                QStringLiteral("%1 s in the file, frames came over %2 s").arg(probe.duration).arg(span)));
        QVERIFY2(
            qAbs(probe.frames - (last - first + 1)) <= 3,
            qPrintable(
                QStringLiteral("%1 frames in the file, %2 came").arg(probe.frames).arg(last - first + 1)));
    }

    // Switching the tile off does not end a recording of it: the capture goes on for the recording and
    // ends with it.
    void recordingOutlivesItsTile()
    {
        Fixture f;
        f.notifier->toggleCamera(Camera0);
        Tile tile(f.notifier->streamFor(Camera0));
        QVERIFY(tile.waitForFrames(2));
        QSignalSpy started(f.notifier.get(), &CameraNotifier::recordingStarted);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        const QString path = started.first().at(1).toString();
        QVERIFY(waitUntil([&] { return QFileInfo(path).size() > 0; }, 20000));

        f.notifier->toggleCamera(Camera0); // off
        QVERIFY(f.notifier->activeCameraIds().isEmpty());
        const qint64 sizeWhenOff = QFileInfo(path).size();
        QVERIFY2(waitUntil([&] { return QFileInfo(path).size() > sizeWhenOff + 100000; }, 20000),
                 "the recording stopped growing with the tile");
        QVERIFY(f.ffmpeg.isCapturing(Camera0));

        QCoro::waitFor(f.notifier->stopRecording(Camera0));
        QVERIFY(
            waitUntil([&] { return !f.ffmpeg.isCapturing(Camera0) && f.ffmpeg.runningChildCount() == 0; }));
        QVERIFY(!tile.stream || tile.stream->isClosed());
        QVERIFY(probeVideo(path).duration > 0.5);
    }

    // The camera's process dies mid-way: what arrived is a playable file.
    void recordingOfADyingCaptureIsPlayable()
    {
        Fixture f;
        Tile tile(f.notifier->streamFor(Camera0));
        QVERIFY(tile.waitForFrames(2));
        QSignalSpy started(f.notifier.get(), &CameraNotifier::recordingStarted);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        const QString path = started.first().at(1).toString();
        QVERIFY(tile.waitForFrames(tile.frames.size() + 30));
        QSignalSpy reconnecting(&f.ffmpeg, &FFmpegCameraService::captureReconnecting);
        ::kill(pid_t(f.ffmpeg.captureProcessId(Camera0)), SIGKILL);
        QVERIFY(reconnecting.wait(20000));
        QCoro::waitFor(f.notifier->stopRecording(Camera0));
        const VideoProbe probe = probeVideo(path);
        QCOMPARE(probe.codec, QStringLiteral("h264"));
        QVERIFY2(probe.frames >= 25, qPrintable(QString::number(probe.frames)));
    }

    void failuresSayWhy_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("blockFolder");
        QTest::addColumn<QString>("recordingReason");
        QTest::addColumn<QString>("snapshotReason");

        // The folder is named: it is what the user can change.
        QTest::newRow("folder is a file") << QString() << true << "%folder% is a file, not a folder"
                                          << "%folder% is a file, not a folder";
        QTest::newRow("encoder fails")
            << "encoder: fail\n"
            << false << "[fake] Encoder could not start: Invalid argument" << QString();
        QTest::newRow("camera fails") << "capture: fail\n"
                                      << false
                                      << "no picture arrived from the camera ([fake] Could not open the "
                                         "camera: Input/output error)"
                                      << "[fake] Could not open the camera: Input/output error";
    }

    void failuresSayWhy()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, blockFolder);
        QFETCH(QString, recordingReason);
        QFETCH(QString, snapshotReason);

        Fixture f(scenario);
        // Long enough for a camera that starts slowly on a busy machine; one that fails ends the wait early.
        f.ffmpeg.setSnapshotWait(std::chrono::seconds(15));
        recordingReason.replace(QLatin1String("%folder%"), f.folder());
        snapshotReason.replace(QLatin1String("%folder%"), f.folder());
        // A snapshot that worked before: a later failure must not report its path.
        QString earlier;
        if (!snapshotReason.isEmpty() && blockFolder) {
            earlier = requestSnapshot(*f.notifier, Camera0).first;
            QVERIFY(!earlier.isEmpty());
        }
        if (blockFolder) {
            QVERIFY(QDir(f.folder()).removeRecursively());
            QFile blocker(f.folder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        QSignalSpy failed(f.notifier.get(), &CameraNotifier::recordingFailed);
        QCoro::waitFor(f.notifier->startRecording(Camera0));
        if (!f.notifier->recordingIds().isEmpty()) {
            // Started; it fails on its own (the encoder) or when stopped without a picture (the camera).
            if (!failed.wait(3000))
                QCoro::waitFor(f.notifier->stopRecording(Camera0));
        }
        QVERIFY(waitUntil([&] { return failed.count() > 0; }, 20000));
        QCOMPARE(failed.first().at(0).toString(), Camera0);
        QCOMPARE(failed.first().at(1).toString(), recordingReason);
        QVERIFY(waitUntil([&] { return f.notifier->recordingIds().isEmpty(); }));
        QVERIFY(QDir(f.folder()).entryList({QStringLiteral("*.mp4")}).isEmpty());

        if (!snapshotReason.isEmpty()) {
            const auto [path, error] = requestSnapshot(*f.notifier, Camera0);
            QCOMPARE(path, QString());
            QCOMPARE(error, snapshotReason);
            QCOMPARE(f.notifier->lastSnapshotPath(), earlier);
        }
    }

    // The stream the encoder reads: every frame at its own time, read back by ffmpeg itself.
    void matroskaStreamCarriesFrameTimes()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "JPEG"));
        QCOMPARE(MatroskaWriter::jpegSize(jpeg), std::optional<QSize>(QSize(64, 48)));

        const QList<qint64> times{0, 100, 250, 1000, 40000, 70123};
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("frames.mkv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(MatroskaWriter::header(QSize(64, 48)));
        for (qint64 ms : times)
            file.write(MatroskaWriter::frame(jpeg, ms));
        file.close();

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("packet=pts_time:stream=codec_name,width,height"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), file.fileName()});
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expected;
        for (qint64 ms : times)
            expected << QString::number(ms / 1000.0, 'f', 6);
        expected << QStringLiteral("mjpeg,64,48");
        QCOMPARE(lines, expected);
    }

    void jpegSizeReadsOnlyWhatIsThere_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QImage picture(321, 123, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
        QTest::newRow("whole") << jpeg << QSize(321, 123);
        QTest::newRow("cut in its header") << jpeg.left(12) << QSize();
        QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1a\n....", 12) << QSize();
        QTest::newRow("marker with length 0") << QByteArray("\xFF\xD8\xFF\xE0\x00\x00\xFF\xC0", 8) << QSize();
        QTest::newRow("scan before frame header") << QByteArray("\xFF\xD8\xFF\xDA\x00\x08", 6) << QSize();
    }

    void jpegSizeReadsOnlyWhatIsThere()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QCOMPARE(MatroskaWriter::jpegSize(bytes).value_or(QSize()), size);
    }
};

QTEST_GUILESS_MAIN(TestLiveMedia)
#include "tst_livemedia.moc"
