/*
 * Runs a private PulseAudio daemon for a test and measures the sound that comes out of it or out
 * of a media file. The constructor does the whole start: it writes a startup script into the
 * temporary folder, launches the daemon on it and polls with pactl until it answers, leaving
 * either m_ready set or a reason in m_error. Later calls reach the daemon through the socket path
 * that address() builds. The bytes that record() and decodeAudio() return are 48 kHz mono 16-bit
 * samples, the form the Sound functions take, with 48000 as their sample rate.
 */
#include "pulseserver.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace camloom::test {

namespace {

// The macro has to be a string literal set by the build, since QStringLiteral accepts nothing
// else.
QString realFFmpeg()
{
    return QStringLiteral(CAMLOOM_REAL_FFMPEG);
}

// Prefers the ffprobe that lies beside the configured ffmpeg; otherwise the bare name leaves the
// search to PATH.
QString ffprobe()
{
    const QString next = QFileInfo(realFFmpeg()).dir().filePath(QStringLiteral("ffprobe"));
    return QFileInfo::exists(next) ? next : QStringLiteral("ffprobe");
}

} // namespace

bool PulseServer::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

// Each early return leaves m_ready false and a text in m_error, so a failed start shows through
// isRunning() and not as an exception.
PulseServer::PulseServer(int toneHz)
{
    if (!available()) {
        m_error = QStringLiteral("pulseaudio and pactl are not installed");
        return;
    }
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral("run"));
    QDir(root).mkpath(QStringLiteral("home"));
    QDir(root).mkpath(QStringLiteral("state"));
    const QString script = root + QStringLiteral("/camloom.pa");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return;
    }
    // The order of the script matters: the sine and the remapped source both refer to
    // camloom_tone, so that sink is loaded before them, and the defaults come last, once their
    // names exist. The socket path must stay the same as the one in address().
    file.write(
        QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1/run/native\n"
                       "load-module module-null-sink sink_name=camloom_speaker "
                       "sink_properties=device.description=Camloom_Test_Speaker\n"
                       "load-module module-null-sink sink_name=camloom_tone "
                       "sink_properties=device.description=Camloom_Tone\n"
                       "load-module module-sine sink=camloom_tone frequency=%2\n"
                       "load-module module-remap-source master=camloom_tone.monitor source_name=camloom_mic "
                       "source_properties=device.description=Camloom_Test_Mic\n"
                       "set-default-sink camloom_speaker\n"
                       "set-default-source camloom_mic\n")
            .arg(root)
            .arg(toneHz)
            .toUtf8());
    // Closing flushes the buffered text; the daemon must find the complete script when it starts.
    file.close();

    // Everything the daemon keeps goes into the temporary folder; no session bus, no autospawn. As root
    // PulseAudio only warns that it is not meant to run so (outside --system, which wants a system user).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_daemon.setProcessEnvironment(env);
    // The daemon logs to stderr; merging the channels sends that into daemon.log too, from which
    // the error text is taken below.
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.setStandardOutputFile(root + QStringLiteral("/daemon.log"));
    // -n skips the default startup script, so only the modules of ours are loaded. Without
    // daemonizing, the daemon stays a direct child, which state() and terminate() depend on, and
    // the idle time of -1 keeps it up while no client is connected.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), script});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = m_daemon.errorString();
        return;
    }
    // The wait ends when the daemon answers or when it has died, so a failed start doesn't use up
    // the 30 seconds. The state is checked once more afterwards to tell the two apart.
    m_ready =
        waitUntil(
            [this] { return m_daemon.state() != QProcess::Running || pactl({QStringLiteral("info")}) == 0; },
            30000) &&
        m_daemon.state() == QProcess::Running;
    if (!m_ready) {
        QFile log(root + QStringLiteral("/daemon.log"));
        m_error = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000))
                                                : QStringLiteral("the daemon did not answer");
    }
}

// Runs before the members are destroyed, and m_daemon is declared after m_dir, so the folder with
// the socket and the log outlives the daemon. After a start that never got as far as a process
// there is nothing to stop.
PulseServer::~PulseServer()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QString PulseServer::address() const
{
    return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/run/native");
}

// Naming the server explicitly overrides any PULSE_SERVER in the test's environment. A pactl that
// can't be started, hangs for 20 seconds or crashes gives -1, so 0 means success only.
int PulseServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address()} + arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Unloading by module name works because the script loads this module once; the sink and the sine
// behind it keep running.
bool PulseServer::removeMicrophone() const
{
    return pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}) == 0;
}

// The limit is the recording time plus 30 seconds, so 2.5 seconds may take up to 32.5. On a
// timeout the samples that did arrive are still returned, so the result can be shorter than asked
// for.
QByteArray PulseServer::record(const QString &source, double seconds) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    process.setProcessEnvironment(env);
    process.start(realFFmpeg(),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"), source,
                   QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-ac"), QStringLiteral("1"),
                   QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-f"),
                   QStringLiteral("s16le"), QStringLiteral("pipe:1")});
    if (!process.waitForFinished(int(seconds * 1000) + 30000)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

// --- measures -----------------------------------------------------------------------------------------

namespace Sound {

namespace {

// Puts little-endian byte pairs together whatever the host's byte order: FE FF becomes 0xFFFE,
// which as qint16 is -2. An odd byte at the end is dropped.
QList<int> samplesOf(const QByteArray &bytes)
{
    QList<int> samples;
    samples.reserve(bytes.size() / 2);
    const auto *raw = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        samples.append(int(qint16(quint16(raw[i]) | quint16(raw[i + 1]) << 8)));
    return samples;
}

// The first letter of the kind becomes the stream specifier, "audio" giving "a:0". The output
// format strips wrappers and keys, leaving the bare value; a failure shows up as text that is no
// number, often an empty one.
QString probe(const QString &path, const QString &kind, const QString &entry)
{
    QProcess process;
    process.start(ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-select_streams"), kind.left(1) + QStringLiteral(":0"),
                              QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry,
                              QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

double frequency(const QByteArray &bytes, int sampleRate)
{
    const QList<int> samples = samplesOf(bytes);
    int peak = 0;
    for (int s : samples)
        peak = std::max(peak, std::abs(s));
    // The threshold follows the loudest sample: with a peak of 8000 it is 800, and wobbles between
    // -800 and 800 leave the state as it was.
    const int threshold = peak / 10;
    int crossings = 0;
    int state = 0; // -1 below -threshold, +1 above +threshold
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const int s = samples.at(i);
        const int next = s > threshold ? 1 : s < -threshold ? -1 : 0;
        if (next == 0 || next == state)
            continue;
        // Leaving the initial 0 state is no crossing, as the recording may begin anywhere within a
        // wave.
        if (state != 0) {
            ++crossings;
            if (first < 0)
                first = i;
            last = i;
        }
        state = next;
    }
    // N crossings enclose N - 1 half periods. Five of them from sample 100 to sample 318 at 48 kHz
    // are 2 periods in 218 samples, about 440.4 Hz. Silence and recordings with fewer than three
    // crossings give 0.
    if (crossings < 3 || last <= first)
        return 0;
    // Whole half periods between the first and the last crossing.
    return double(crossings - 1) / 2.0 / (double(last - first) / sampleRate);
}

double rmsDb(const QByteArray &bytes)
{
    const QList<int> samples = samplesOf(bytes);
    if (samples.isEmpty())
        return -std::numeric_limits<double>::infinity();
    double sum = 0;
    for (int s : samples)
        sum += double(s) * s;
    // Dividing by 32768 makes full scale 0 dB; an RMS of 3276.8 is -20 dB, and a full-scale sine
    // is about -3 dB.
    const double rms = std::sqrt(sum / samples.size()) / 32768.0;
    return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

// Two bytes make a sample, so 96000 bytes at 48 kHz are one second.
double seconds(qsizetype bytes, int sampleRate)
{
    return double(bytes) / 2 / sampleRate;
}

// A file without an audio stream makes the mapping fail and yields no bytes, for which frequency()
// gives 0 and rmsDb() minus infinity.
QByteArray decodeAudio(const QString &path)
{
    QProcess process;
    process.start(realFFmpeg(),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a:0"),
                   QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("48000"),
                   QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("pipe:1")});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// A start time of 0 is a real value, so a missing stream or an unreadable number is told apart
// from it as nullopt.
std::optional<double> streamStart(const QString &path, const QString &kind)
{
    bool ok = false;
    const double value = probe(path, kind, QStringLiteral("start_time")).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Some containers, such as Matroska, often carry no duration per stream; ffprobe then prints
// "N/A", which becomes nullopt here.
std::optional<double> streamDuration(const QString &path, const QString &kind)
{
    bool ok = false;
    const double value = probe(path, kind, QStringLiteral("duration")).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace Sound

} // namespace camloom::test
