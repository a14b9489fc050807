// Continuous recording through the service and real ffmpeg: files of a set length beside a manual recording,
// a writer killed mid-file mended and started again, and two cameras on a disk too small for them kept
// within their cap and above the floor, pausing and going on by themselves.
#include "camera/archive/freespace.h"
#include "camera/archive/recordedfile.h"
#include "camera/archive/recordingkeeper.h"
#include "camera/continuousrecorder.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/media/segmentoutput.h"
#include "camera/sources/localsource.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

using namespace camloom;
using namespace std::chrono_literals;
using camloom::test::waitUntil;

namespace {

constexpr qint64 MB = 1024 * 1024;

QStringList segmentsIn(const QString &folder)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name))
        paths.append(QDir(folder).filePath(name));
    return paths;
}

qint64 bytesIn(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// A disk of a given size that holds nothing but the folder (and whatever else is added to `taken`).
class SmallDisk : public FreeSpaceSource
{
public:
    SmallDisk(QString folder, qint64 total) : m_folder(std::move(folder)), m_total(total) {}
    DiskSpace space(const QString &) const override
    {
        return {m_total, qMax<qint64>(0, m_total - bytesIn(m_folder) - taken)};
    }
    qint64 taken = 0;

private:
    QString m_folder;
    qint64 m_total;
};

struct Fixture
{
    Fixture()
    {
        devices = QCoro::waitFor(ffmpeg.enumerateDevices(true));
        recorder.setSegmentLength(4s);
    }

    test::TestEnv env;
    LoggingService log;
    FFmpegCameraService ffmpeg{&log, LocalSource::create(QStringLiteral("testpattern")), nullptr, 3000ms};
    ContinuousRecorder recorder{&ffmpeg, &log, nullptr, 300ms};
    QList<CameraDevice> devices;
};

} // namespace

class TestContinuous : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Files of the set length, cut where the clock says, each playing on its own, while a manual recording
    // of the same camera runs beside them; they add up to the time recorded.
    void segmentsBesideAManualRecording()
    {
        Fixture f;
        QTemporaryDir dir;
        QVERIFY(f.devices.size() >= 1);
        const CameraDevice camera = f.devices.first();
        f.recorder.setFolder(dir.path());
        f.recorder.setWanted({camera});
        QVERIFY(waitUntil([&] { return f.recorder.isRecording(camera.id); }, 20000));
        const QString manual = dir.filePath(QStringLiteral("manual.mp4"));
        QCOMPARE(QCoro::waitFor(f.ffmpeg.startRecording(camera, manual)), std::optional<QString>(manual));
        QTest::qWait(11000);
        QCoro::waitFor(f.ffmpeg.stopRecording(camera.id));
        QCoro::waitFor(f.recorder.stopAll());
        QVERIFY(!f.ffmpeg.isRecordingContinuously(camera.id));

        QCOMPARE(test::decodeProblems(manual), QString());
        const QString folder = f.recorder.cameraFolder(camera);
        const QStringList files = segmentsIn(folder);
        QVERIFY2(files.size() >= 3, qPrintable(files.join(QLatin1Char(' '))));
        double total = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString name = QFileInfo(files.at(i)).fileName();
            QVERIFY2(name.startsWith(QLatin1String("Test_Pattern_1_")), qPrintable(name));
            QVERIFY(SegmentOutput::startOf(name).has_value());
            QCOMPARE(test::decodeProblems(files.at(i)), QString());
            const double seconds = test::mp4Duration(files.at(i));
            total += seconds;
            // Inner files are whole: four seconds, to the key frame (one a second).
            if (i > 0 && i + 1 < files.size())
                QVERIFY2(qAbs(seconds - 4.0) <= 1.1,
                         qPrintable(QStringLiteral("%1: %2 s").arg(name).arg(seconds)));
        }
        QVERIFY2(total >= 9.0, qPrintable(QString::number(total)));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/.camloom-write-check")));
    }

    // ffmpeg killed outright mid-file: the file it left is mended to play, and recording goes on in a new
    // file by itself. A leftover found when the folder is taken up is mended too.
    void killedWriterIsMendedAndReplaced()
    {
        Fixture f;
        QTemporaryDir dir;
        const CameraDevice camera = f.devices.first();
        const QString folder = RecordingLayout::continuousFolder(dir.path(), camera.key());
        QVERIFY(QDir().mkpath(folder));
        const QString leftover = folder + QStringLiteral("/Test_Pattern_1_2020-01-01T00-00-00.mp4");
        {
            QFile file(leftover);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("\0\0\0\x1c"
                                  "ftypisom",
                                  12) +
                       QByteArray(16, '\0'));
        }
        f.recorder.setFolder(dir.path());
        QVERIFY(!QFile::exists(leftover)); // nothing in it played

        QSignalSpy failed(&f.ffmpeg, &FFmpegCameraService::continuousFailed);
        f.recorder.setWanted({camera});
        QVERIFY(waitUntil([&] { return f.recorder.isRecording(camera.id); }, 20000));
        QTest::qWait(2500);
        qint64 encoder = 0;
        for (const qint64 pid : test::childProcesses(QCoreApplication::applicationPid())) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("segment"))
                encoder = pid;
        }
        QVERIFY(encoder > 0);
        ::kill(pid_t(encoder), SIGKILL);
        QVERIFY(waitUntil([&] { return !failed.isEmpty(); }, 10000));
        QVERIFY(!f.recorder.problem(camera.id).isEmpty());
        // Started again, into a file of its own.
        QVERIFY(waitUntil([&] { return f.recorder.isRecording(camera.id) && segmentsIn(folder).size() >= 2; },
                          20000));
        QTest::qWait(1500);
        QCoro::waitFor(f.recorder.stopAll());
        for (const QString &path : segmentsIn(folder)) {
            QCOMPARE(test::decodeProblems(path), QString());
            QVERIFY(test::mp4Duration(path) > 0);
        }
    }

    // Two cameras on a disk that holds less than they record: the oldest files go, the newest stay, no
    // write ever fails for want of room; when nothing more may go, recording pauses with the reason given
    // and goes on once there is room again. On a real 64 MB file system where the test may mount one.
    void twoCamerasOnASmallDisk()
    {
        Fixture f;
        QTemporaryDir dir;
        QVERIFY(f.devices.size() >= 2);
        const QString root = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(root));
        const bool mounted = ::getuid() == 0 && ::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs",
                                                        0, "size=64m") == 0;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
        });
        DiskFreeSpace real;
        SmallDisk fake(root, 64 * MB);
        const FreeSpaceSource *space = mounted ? static_cast<const FreeSpaceSource *>(&real) : &fake;
        qInfo() << (mounted ? "on a 64 MB tmpfs" : "on a simulated 64 MB disk");

        RecordingKeeper keeper(space, &f.log);
        RetentionRules rules;
        rules.capBytes = 24 * MB;
        rules.floorBytes = 8 * MB;
        keeper.setRules(rules);
        keeper.setFolder(root);
        keeper.setBusyWindow(1500ms);
        QObject::connect(&keeper, &RecordingKeeper::pausedChanged, &f.recorder,
                         [&](bool paused, const QString &reason) { f.recorder.setPaused(paused, reason); });
        QSignalSpy removed(&keeper, &RecordingKeeper::removed);
        QSignalSpy failed(&f.ffmpeg, &FFmpegCameraService::continuousFailed);
        keeper.start(250ms);

        f.recorder.setSegmentLength(2s);
        f.recorder.setFolder(root);
        f.recorder.setWanted({f.devices.at(0), f.devices.at(1)});
        const QString first = f.recorder.cameraFolder(f.devices.at(0));
        QVERIFY(waitUntil([&] { return f.recorder.isRecording(f.devices.at(0).id); }, 20000));
        QVERIFY(waitUntil([&] { return !segmentsIn(first).isEmpty(); }, 20000));
        const QString oldest = segmentsIn(first).first();
        // Until the cap has been passed and files have gone (at least a minute at the slowest).
        QVERIFY(waitUntil([&] { return !QFile::exists(oldest); }, 90000));
        QTest::qWait(3000);
        QVERIFY(!removed.isEmpty());
        QCOMPARE(failed.size(), 0);
        QVERIFY2(bytesIn(root) <= rules.capBytes + 12 * MB, qPrintable(QString::number(bytesIn(root))));
        const QList<RecordedFile> files = RecordingLayout::scan(root);
        QVERIFY(!files.isEmpty());
        QVERIFY(files.last().start.secsTo(QDateTime::currentDateTime()) <= 5); // the newest is kept

        // Something else takes the disk: nothing may go that would make room, so recording pauses.
        // Something else fills the disk, a block at a time (real pages, which a file system counts), taking
        // whatever the keeper frees, until nothing more may go and recording pauses.
        if (mounted) {
            QFile ballast(root + QStringLiteral("/ballast"));
            QVERIFY(ballast.open(QIODevice::WriteOnly));
            const QByteArray block(int(MB), 'x');
            QElapsedTimer filling;
            filling.start();
            while (!keeper.isPaused() && filling.elapsed() < 60000) {
                if (space->space(root).free > 3 * MB) {
                    QCOMPARE(ballast.write(block), qint64(block.size()));
                    QVERIFY(ballast.flush());
                }
                QTest::qWait(20);
            }
        } else {
            fake.taken = 64 * MB;
        }
        QVERIFY(waitUntil([&] { return keeper.isPaused(); }, 10000));
        QVERIFY(waitUntil([&] { return !f.ffmpeg.isRecordingContinuously(f.devices.at(0).id); }, 10000));
        QVERIFY(f.recorder.problem(f.devices.at(0).id).startsWith(QLatin1String("Recording paused: only")));
        QCOMPARE(f.recorder.problem(f.devices.at(1).id), keeper.pauseReason());

        QVERIFY(!mounted || QFile::remove(root + QStringLiteral("/ballast")));
        fake.taken = 0;
        QVERIFY(waitUntil([&] { return !keeper.isPaused(); }, 10000));
        QVERIFY(waitUntil(
            [&] {
                return f.recorder.isRecording(f.devices.at(0).id) &&
                       f.recorder.isRecording(f.devices.at(1).id);
            },
            20000));
        QCOMPARE(f.recorder.problem(f.devices.at(0).id), QString());
        // Pictures again, into new files.
        const QDateTime resumed = QDateTime::currentDateTime();
        QVERIFY(waitUntil(
            [&] {
                const QList<RecordedFile> now = RecordingLayout::scan(root);
                return !now.isEmpty() && now.last().start.secsTo(resumed) <= 1 && now.last().size > 0;
            },
            20000));
        QTest::qWait(1500);
        QCoro::waitFor(f.recorder.stopAll());
        keeper.stop();
        for (const QList<QVariant> &failure : std::as_const(failed))
            qWarning() << failure;
        QCOMPARE(failed.size(), 0);
        for (const LogEntry &entry : f.log.entries())
            QVERIFY2(!entry.message.contains(QLatin1String("No space left")), qPrintable(entry.message));
        for (const RecordedFile &file : RecordingLayout::scan(root))
            QCOMPARE(test::decodeProblems(file.path), QString());
    }
};

QTEST_GUILESS_MAIN(TestContinuous)
#include "tst_continuous.moc"
