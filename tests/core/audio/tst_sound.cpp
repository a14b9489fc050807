// Real sound: a PulseAudio daemon of the test's own with a microphone that hears a 440 Hz tone and a
// speaker whose monitor tells what was played. The app's listing, its recordings (through the real host
// binary) and listen mode all meet that server.
#include "audio/ffmpegaudioservice.h"
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/localsource.h"
#include "log/loggingservice.h"
#include "pulseserver.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

using namespace camloom;
using camloom::test::PulseServer;
using camloom::test::TestEnv;
namespace Sound = camloom::test::Sound;

namespace {

constexpr int Tone = 440;

const QString Mic = QStringLiteral("pulse:camloom_mic");
const QString Speaker = QStringLiteral("pulse:camloom_speaker");

QString v4l2Scenario(TestEnv &env)
{
    return env.writeScenario(QStringLiteral("v4l2.txt"), QStringLiteral("mjpeg-sizes: 1280x720"),
                             QStringLiteral("Auto-detected sources for video4linux2,v4l2:\n"
                                            "  * /dev/video0 [Desk Camera]\n"));
}

// A camera whose live capture and recordings take the test server's microphone, in the app's own camera
// service.
struct MicrophoneCamera
{
    explicit MicrophoneCamera(const PulseServer &server)
    {
        env.useSoundServer(server.address());
        env.useFakeFFmpeg(v4l2Scenario(env));
        cameras = std::make_unique<FFmpegCameraService>(&log, LocalSource::create(QStringLiteral("v4l2")));
        cameras->setSoundSource([] {
            return AudioEndpoint{QStringLiteral("pulse"), QStringLiteral("camloom_mic")};
        });
        devices = QCoro::waitFor(cameras->enumerateDevices());
    }

    TestEnv env;
    LoggingService log;
    std::unique_ptr<FFmpegCameraService> cameras;
    QList<CameraDevice> devices;
};

// The level of sound[from, to), or -200 dB where less than least bytes of it were recorded.
double levelDb(const QByteArray &sound, qsizetype from, qsizetype to, qsizetype least)
{
    const QByteArray part = sound.mid(from, std::min(to, sound.size()) - from);
    return part.size() < least ? -200.0 : Sound::rmsDb(part);
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

    std::unique_ptr<PulseServer> m_server;

    // Checked per test: each starts its own daemon, so one test's changes (a removed microphone) stay in it.
    bool startServer()
    {
        m_server = std::make_unique<PulseServer>(Tone);
        return m_server->isRunning();
    }

private Q_SLOTS:
    void init()
    {
        if (!PulseServer::available()) {
#ifdef Q_OS_LINUX
            // The install script installs it: missing here means the set-up is broken, not a reason to pass.
            QFAIL("pulseaudio is not installed (scripts/deps-debian.txt lists it)");
#else
            QSKIP("no PulseAudio server on this system");
#endif
        }
        QVERIFY2(startServer(), qPrintable(m_server->error()));
    }

    void cleanup()
    {
        m_server.reset();
    }

    void listingShowsTheServersDevices()
    {
        TestEnv env;
        env.useSoundServer(m_server->address());
        LoggingService log;
        FFmpegAudioService audio(&log, QStringLiteral("pulse"));
        QCoro::waitFor(audio.enumerateDevices());
        QCOMPARE(audio.system(), QStringLiteral("pulse"));
        QStringList inputs;
        for (const AudioDevice &device : audio.inputDevices())
            inputs << device.id + QLatin1Char('=') + device.name;
        QStringList outputs;
        for (const AudioDevice &device : audio.outputDevices())
            outputs << device.id + QLatin1Char('=') + device.name;
        // The defaults first; no monitor of a speaker among the microphones.
        QCOMPARE(inputs, (QStringList{QStringLiteral("default_input=Default Microphone"),
                                      QStringLiteral("pulse:camloom_mic=Camloom_Test_Mic")}));
        QCOMPARE(outputs.first(), QStringLiteral("default_output=Default Speaker"));
        QVERIFY2(outputs.contains(QStringLiteral("pulse:camloom_speaker=Camloom_Test_Speaker")),
                 qPrintable(outputs.join(QLatin1Char(','))));
        QVERIFY(audio.hasMicrophone());
        QCOMPARE(log.entries().last().message, QStringLiteral("Found 2 input(s), 3 output(s) (PulseAudio)"));

        // The command line prints the inputs for scripts.
        const test::HostRun run = test::runHost({QStringLiteral("--list-audio")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QStringLiteral("default_input\tDefault Microphone\npulse:camloom_mic\tCamloom_Test_Mic\n"));
    }

    // A recording takes the microphone's sound along, from its very start, as long as the pictures.
    void recordingHasTheToneInStepWithThePictures()
    {
        TestEnv env;
        env.useSoundServer(m_server->address());
        env.useFakeFFmpeg(v4l2Scenario(env));
        const test::HostRun run = test::runHost({QStringLiteral("--capture-backend"), QStringLiteral("v4l2"),
                                                 QStringLiteral("--record"), QStringLiteral("ffmpeg_0"),
                                                 QStringLiteral("--duration"), QStringLiteral("6")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString path = run.out.trimmed();
        const std::optional<double> videoStart = Sound::streamStart(path, QStringLiteral("video"));
        const std::optional<double> audioStart = Sound::streamStart(path, QStringLiteral("audio"));
        QVERIFY2(videoStart && audioStart, qPrintable(path));
        QVERIFY2(qAbs(*audioStart - *videoStart) <= 0.1,
                 qPrintable(QStringLiteral("audio %1 s, video %2 s").arg(*audioStart).arg(*videoStart)));
        const double video = Sound::streamDuration(path, QStringLiteral("video")).value_or(0);
        const double audio = Sound::streamDuration(path, QStringLiteral("audio")).value_or(0);
        QVERIFY2(video > 5.0 && qAbs(audio - video) <= 0.25,
                 qPrintable(QStringLiteral("audio %1 s, video %2 s").arg(audio).arg(video)));
        // The tone, at its level, from where it begins to the end, without a gap. (The sound begins once
        // ffmpeg has opened the microphone, a moment after the pictures, later on a busy machine; the file
        // has silence until then.)
        const QByteArray sound = Sound::decodeAudio(path);
        // No stretch of sound stamped over another: decoded, it lasts as long as the stream says.
        QVERIFY2(qAbs(Sound::seconds(sound.size(), 48000) - audio) <= 0.25,
                 qPrintable(QStringLiteral("%1 s decoded, %2 s in the stream")
                                .arg(Sound::seconds(sound.size(), 48000))
                                .arg(audio)));
        const qsizetype tenth = 48000 / 10 * 2;
        qsizetype onset = 0;
        while (onset + tenth <= sound.size() && Sound::rmsDb(sound.mid(onset, tenth)) <= -15)
            onset += tenth;
        const QByteArray heard = sound.mid(onset + tenth); // past the tenth it begins in
        QVERIFY2(heard.size() >= 48000 * 2,
                 qPrintable(QStringLiteral("the tone began %1 s into %2 s of sound")
                                .arg(Sound::seconds(onset, 48000))
                                .arg(Sound::seconds(sound.size(), 48000))));
        const double hz = Sound::frequency(heard, 48000);
        QVERIFY2(qAbs(hz - Tone) <= 5, qPrintable(QString::number(hz)));
        for (qsizetype at = 0; at + tenth <= heard.size(); at += tenth) {
            const double level = Sound::rmsDb(heard.mid(at, tenth));
            QVERIFY2(level > -15, qPrintable(QStringLiteral("%1 dB at %2 s")
                                                 .arg(level)
                                                 .arg(Sound::seconds(onset + tenth + at, 48000))));
        }
    }

    // Ten 4 s recordings in a row on a machine kept busy by `stress --cpu 2`: each has the tone from within
    // 0.2 s of its first picture through its last 0.2 s. The microphone is open before the first picture,
    // so a busy machine's slow start of ffmpeg's sound input no longer shows as silence.
    void soundFromTheFirstPictureUnderLoad()
    {
        TestEnv env;
        env.useSoundServer(m_server->address());
        env.useFakeFFmpeg(v4l2Scenario(env));
        QProcess stress;
        // Its own process group, so its workers end with it; and it ends with this test.
        stress.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        stress.start(QStringLiteral("stress"), {QStringLiteral("--cpu"), QStringLiteral("2"),
                                                QStringLiteral("--timeout"), QStringLiteral("300")});
        QVERIFY2(stress.waitForStarted(5000), "stress is missing (scripts/deps-debian.txt lists it)");
        const auto stopStress = qScopeGuard([&stress] {
            ::kill(-pid_t(stress.processId()), SIGKILL);
            stress.waitForFinished(5000);
        });

        const qsizetype window = 48000 / 100 * 2; // 10 ms of mono 16-bit samples
        QStringList figures;
        for (int run = 1; run <= 10; ++run) {
            const test::HostRun rec = test::runHost(
                {QStringLiteral("--capture-backend"), QStringLiteral("v4l2"), QStringLiteral("--record"),
                 QStringLiteral("ffmpeg_0"), QStringLiteral("--duration"), QStringLiteral("4")});
            QVERIFY2(rec.exitCode == 0, qPrintable(rec.err));
            const QString path = rec.out.trimmed();
            const double videoStart = Sound::streamStart(path, QStringLiteral("video")).value_or(-1);
            const double audioStart = Sound::streamStart(path, QStringLiteral("audio")).value_or(-1);
            const double videoEnd =
                videoStart + Sound::streamDuration(path, QStringLiteral("video")).value_or(0);
            QVERIFY2(videoStart >= 0 && audioStart >= 0 && videoEnd > videoStart + 3.0,
                     qPrintable(QStringLiteral("%1: video from %2 s to %3 s, sound from %4 s")
                                    .arg(path)
                                    .arg(videoStart)
                                    .arg(videoEnd)
                                    .arg(audioStart)));
            const QByteArray sound = Sound::decodeAudio(path);
            const auto at = [&](double seconds) { return qsizetype((seconds - audioStart) * 48000) * 2; };
            qsizetype onset = 0;
            while (onset + window <= sound.size() && Sound::rmsDb(sound.mid(onset, window)) <= -15)
                onset += window;
            const double toneAfter = audioStart + Sound::seconds(onset, 48000) - videoStart;
            // The weakest 50 ms of the last 0.2 s of pictures.
            double tail = 0;
            QStringList tails;
            for (double from = videoEnd - 0.2; from < videoEnd - 0.01; from += 0.05) {
                const double level = levelDb(sound, at(from), at(from + 0.05), window);
                tails << QString::number(level, 'f', 1);
                tail = std::min(tail == 0 ? 100.0 : tail, level);
            }
            figures << QStringLiteral(
                           "run %1: tone %2 s after the first picture, last 0.2 s at %3 dB or more (%4)")
                           .arg(run)
                           .arg(toneAfter, 0, 'f', 3)
                           .arg(tail, 0, 'f', 1)
                           .arg(tails.join(QLatin1String(" ")));
            qInfo().noquote() << figures.last();
            QVERIFY2(toneAfter <= 0.2, qPrintable(figures.last()));
            QVERIFY2(tail > -15, qPrintable(figures.last()));
            QFile::remove(path);
        }
    }

    // The microphone delivers its sound a moment after the camera its pictures, more so on a busy machine:
    // sound of the last moments that arrives only after the recording was stopped still goes into the
    // file, which would otherwise end in silence. Here the microphone's reader is held still for 130 ms
    // around the stop: too short a pause to count as a stall, so its sound keeps its times.
    void soundThatComesAfterTheStopIsKept()
    {
        MicrophoneCamera camera(*m_server);
        FFmpegCameraService &cameras = *camera.cameras;
        const QList<CameraDevice> &devices = camera.devices;
        QCOMPARE(devices.size(), 1);
        // The microphone opens with the camera; a recording takes its sound from there once it hears.
        const auto microphone = [] {
            for (const qint64 pid : test::childProcesses(QCoreApplication::applicationPid())) {
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                const QByteArray line = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
                if (line.contains("camloom_mic") && line.contains("s16le"))
                    return pid;
            }
            return qint64(0);
        };
        QVERIFY(cameras.startCapture(devices.first()));
        QVERIFY(test::waitUntil([&] { return microphone() > 0; }, 20000));
        QVERIFY(test::waitUntil([&] { return !cameras.isSoundOpening(); }, 20000));
        const QString path = camera.env.documents() + QStringLiteral("/late.mp4");
        QCOMPARE(QCoro::waitFor(cameras.startRecording(devices.first(), path)), std::optional(path));
        QVERIFY(test::waitUntil([&] { return QFileInfo(path).size() > 200000; }, 30000));
        const qint64 sound = microphone();
        QVERIFY(sound > 0);
        ::kill(pid_t(sound), SIGSTOP);
        QTest::qWait(100); // pictures go on; the sound waits in the sound server
        QTimer::singleShot(30, [sound] { ::kill(pid_t(sound), SIGCONT); });
        QCoro::waitFor(cameras.stopRecording(devices.first().id));
        QCoro::waitFor(cameras.stopCapture(devices.first().id));

        const double videoStart = Sound::streamStart(path, QStringLiteral("video")).value_or(-1);
        const double audioStart = Sound::streamStart(path, QStringLiteral("audio")).value_or(-1);
        const double videoEnd = videoStart + Sound::streamDuration(path, QStringLiteral("video")).value_or(0);
        QVERIFY2(videoStart >= 0 && audioStart >= 0, qPrintable(path));
        const QByteArray heard = Sound::decodeAudio(path);
        const auto at = [&](double seconds) { return qsizetype((seconds - audioStart) * 48000) * 2; };
        // The last 50 ms of pictures, and the 50 ms before them.
        for (const double from : {videoEnd - 0.1, videoEnd - 0.05}) {
            const double level = levelDb(heard, at(from), at(from + 0.05), 48000 / 50 * 2);
            QVERIFY2(level > -15, qPrintable(QStringLiteral("%1 dB at %2 s of %3 s of pictures")
                                                 .arg(level)
                                                 .arg(from - videoStart)
                                                 .arg(videoEnd - videoStart)));
        }
    }

    // A microphone unplugged while recording: the sound stops, the pictures go on to the end.
    void microphoneThatGoesAwayLeavesThePictures()
    {
        MicrophoneCamera camera(*m_server);
        FFmpegCameraService &cameras = *camera.cameras;
        const QList<CameraDevice> &devices = camera.devices;
        QCOMPARE(devices.size(), 1);
        const QString path = camera.env.documents() + QStringLiteral("/unplugged.mp4");
        QSignalSpy failed(&cameras, &FFmpegCameraService::recordingFailed);
        QCOMPARE(QCoro::waitFor(cameras.startRecording(devices.first(), path)), std::optional(path));
        // Some recording before the microphone goes, and some after.
        const auto grown = [&](qint64 bytes) {
            return test::waitUntil([&] { return QFileInfo(path).size() > bytes; }, 30000);
        };
        QVERIFY(grown(400000));
        // Frames are stamped with their arrival, so two seconds' worth that arrive after the unplugging
        // put two seconds of pictures behind it in the file. (The file's size says little: the muxer
        // holds pictures back while it waits for sound to interleave with them.)
        FrameStream *live = cameras.startCapture(devices.first());
        QVERIFY(live);
        int framesAfter = 0;
        QObject::connect(live, &FrameStream::frameReady, live, [&] { ++framesAfter; });
        QVERIFY(m_server->removeMicrophone());
        QVERIFY(test::waitUntil([&] { return framesAfter >= 60; }, 30000));
        QVERIFY(cameras.isRecording(devices.first().id));
        QCoro::waitFor(cameras.stopRecording(devices.first().id));
        QCoro::waitFor(cameras.stopCapture(devices.first().id));
        QVERIFY(test::waitUntil([&] { return cameras.runningChildCount() == 0; }, 20000));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
        const double video = Sound::streamDuration(path, QStringLiteral("video")).value_or(0);
        QVERIFY2(video > 3.0, qPrintable(QString::number(video)));
        // The tone is there before the unplugging and not after it.
        const QByteArray sound = Sound::decodeAudio(path);
        const qsizetype tenth = 4800 * 2;
        bool toneBefore = false;
        for (qsizetype at = 0; at + tenth <= sound.size() / 2; at += tenth)
            toneBefore = toneBefore || Sound::rmsDb(sound.mid(at, tenth)) > -15;
        QVERIFY(toneBefore);
        const QByteArray last = sound.right(5 * tenth);
        QVERIFY2(Sound::rmsDb(last) < -40, qPrintable(QString::number(Sound::rmsDb(last))));
    }

    // Listen mode plays the microphone on the speaker at the set volume, changed live, until switched off.
    void listenModePlaysTheMicrophoneAtTheVolume()
    {
        TestEnv env;
        env.useSoundServer(m_server->address());
        LoggingService log;
        FFmpegAudioService audio(&log, QStringLiteral("pulse"));
        QCoro::waitFor(audio.enumerateDevices());
        audio.useDevices(Mic, Speaker);
        audio.setListenMode(true);
        QVERIFY(test::waitUntil([&] { return audio.isListening(); }));
        const QString monitor = QStringLiteral("camloom_speaker.monitor");
        QVERIFY(test::waitUntil([&] { return Sound::rmsDb(m_server->record(monitor, 0.3)) > -30; }, 20000));
        const QByteArray full = m_server->record(monitor, 1.0);
        QVERIFY2(qAbs(Sound::frequency(full, 48000) - Tone) <= 5,
                 qPrintable(QString::number(Sound::frequency(full, 48000))));

        audio.setVolume(0.5);
        // Half the volume is 6 dB less; the command takes effect within a moment.
        const double loud = Sound::rmsDb(full);
        QVERIFY(
            test::waitUntil([&] { return Sound::rmsDb(m_server->record(monitor, 0.3)) < loud - 4; }, 20000));
        const double half = Sound::rmsDb(m_server->record(monitor, 1.0));
        QVERIFY2(qAbs((loud - half) - 6.02) <= 1.0,
                 qPrintable(QStringLiteral("%1 dB, then %2 dB").arg(loud).arg(half)));
        QCOMPARE(audio.listenProcessId() > 0, true);

        audio.setListenMode(false);
        QVERIFY(test::waitUntil([&] { return !audio.isListening(); }));
        QVERIFY(test::waitUntil([&] { return Sound::rmsDb(m_server->record(monitor, 0.3)) < -60; }, 20000));
    }

    // The meter reads the microphone's level; the tone sits at -6 dBFS, 0.9 on the meter's scale.
    void meterShowsTheMicrophonesLevel()
    {
        TestEnv env;
        env.useSoundServer(m_server->address());
        LoggingService log;
        FFmpegAudioService audio(&log, QStringLiteral("pulse"));
        QCoro::waitFor(audio.enumerateDevices());
        audio.useDevices(Mic, Speaker);
        double level = 0;
        connect(&audio, &AudioService::inputLevelChanged, this, [&](double l) { level = l; });
        audio.setMetering(true);
        QVERIFY(test::waitUntil([&] { return level > 0.8; }, 20000));
        QVERIFY2(level < 0.95, qPrintable(QString::number(level)));
        audio.setMetering(false);
        QVERIFY(test::waitUntil([&] { return !audio.isMetering(); }));
        QCOMPARE(level, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
