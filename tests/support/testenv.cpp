/*
 * Prepares a process-wide environment that keeps a test inside a temporary home, and runs or
 * inspects programs and media from there. Each variable change goes through one helper that first
 * records the old value, and the destructor plays those records back. Child processes receive the
 * environment as it stands when they start, so pick the ffmpeg, the sound server and the documents
 * folder before starting them. The free functions run the host binary, ffmpeg or ffprobe to the
 * end under a time limit, or read /proc, and report failure through their return value.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace camloom::test {

TestEnv::TestEnv()
{
    // documents() only composes a path, so the folder has to be created here. The config, data and
    // cache folders named below are not created.
    QDir(m_home.path()).mkpath(QStringLiteral("Documents"));
    set("HOME", m_home.path().toLocal8Bit());
    set("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    set("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    set("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    set("XDG_DOCUMENTS_DIR", documents().toLocal8Bit());
    set("CAMLOOM_DOCUMENTS_DIR", documents().toLocal8Bit());
    set("FAKE_FFMPEG_REAL", QByteArray(CAMLOOM_REAL_FFMPEG));
    set("FAKE_FFMPEG_CALLS", callsFile().toLocal8Bit());
    // No sound of the machine's: the app lists only the default devices, and an ffmpeg that opens sound
    // finds no server (useSoundServer() lets a test have one of its own).
    set("CAMLOOM_AUDIO_SYSTEM", "none");
    set("PULSE_SERVER", ("unix:" + m_home.path() + "/no-sound-server").toLocal8Bit());
}

// Both values replace those of the constructor; because they go through set(), the destructor
// still gets back to what was there before the test.
void TestEnv::useSoundServer(const QString &pulseAddress)
{
    set("CAMLOOM_AUDIO_SYSTEM", "pulse");
    set("PULSE_SERVER", pulseAddress.toLocal8Bit());
}

TestEnv::~TestEnv()
{
    // Newest first, because a variable may have been set more than once. After useDocuments(),
    // XDG_DOCUMENTS_DIR has two records: the later one holds the private folder, the earlier one
    // the value from before the test, which must be written last. This body runs before m_home is
    // destroyed, so the variables stop pointing at the folder before it is removed.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

QString TestEnv::documents() const
{
    return m_home.path() + QStringLiteral("/Documents");
}

void TestEnv::set(const char *name, const QByteArray &value)
{
    // Stays empty for a variable that was not set, so that the destructor unsets it again instead
    // of leaving it set to an empty string.
    std::optional<QByteArray> previous;
    if (qEnvironmentVariableIsSet(name))
        previous = qgetenv(name);
    m_saved.append({QByteArray(name), previous});
    qputenv(name, value);
}

// PATH is replaced, not extended: the fake's folder comes first and only the two system folders
// follow. Calling this again switches to another scenario.
void TestEnv::useFakeFFmpeg(const QString &scenario)
{
    set("PATH", QByteArray(CAMLOOM_FAKE_FFMPEG_DIR) + ":/usr/bin:/bin");
    set("FAKE_FFMPEG_SCENARIO", scenarioPath(scenario).toLocal8Bit());
}

void TestEnv::useNoFFmpeg()
{
    // An existing but empty folder as the whole PATH hides every program looked up by name,
    // including the ffmpeg and ffprobe that the helpers below start.
    const QString empty = m_home.path() + QStringLiteral("/empty-bin");
    QDir().mkpath(empty);
    set("PATH", empty.toLocal8Bit());
}

// Changes only the two variables; documents() goes on returning the folder in the private home.
void TestEnv::useDocuments(const QString &folder)
{
    QDir().mkpath(folder);
    set("XDG_DOCUMENTS_DIR", folder.toLocal8Bit());
    set("CAMLOOM_DOCUMENTS_DIR", folder.toLocal8Bit());
}

QString TestEnv::writeScenario(const QString &name, const QString &header, const QString &listing)
{
    const QString path = m_home.path() + QLatin1Char('/') + name;
    QFile file(path);
    // Truncating lets a test write the same name again to replace a scenario.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(header.toUtf8());
        // The separator must stand on a line of its own: header "a: 1" gives "a: 1", "---", then
        // the listing. With an empty header the file begins with "---".
        if (!header.isEmpty() && !header.endsWith(QLatin1Char('\n')))
            file.write("\n");
        file.write("---\n");
        file.write(listing.toUtf8());
    }
    return path;
}

QString TestEnv::callsFile() const
{
    return m_home.path() + QStringLiteral("/ffmpeg-calls.txt");
}

QString TestEnv::scenarioPath(const QString &name)
{
    // Lets the path returned by writeScenario() be passed straight to useFakeFFmpeg().
    if (QDir::isAbsolutePath(name))
        return name;
    return QStringLiteral(CAMLOOM_SCENARIO_DIR) + QLatin1Char('/') + name;
}

QString TestEnv::hostBinary()
{
    return QStringLiteral(CAMLOOM_HOST_BINARY);
}

HostRun runHost(const QStringList &arguments, const QProcessEnvironment &env, const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(TestEnv::hostBinary(), arguments);
    if (!input.isEmpty())
        process.write(input);
    // Gives the program end-of-file once the pending input is written; without it, a program that
    // reads its input to the end would wait until the timeout.
    process.closeWriteChannel();
    HostRun run;
    // Also false when the program could not be started. The run is then returned with its
    // defaults, exitCode -1 and no output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so -1 stands in for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray h264MpegTs(const QString &lavfiSource, int seconds, int keyInterval, const QString &pixelFormat)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"),
                                            QStringLiteral("-loglevel"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            lavfiSource,
                                            QStringLiteral("-t"),
                                            QString::number(seconds),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-g"),
                                            QString::number(keyInterval),
                                            QStringLiteral("-bf"),
                                            QStringLiteral("0"),
                                            QStringLiteral("-pix_fmt"),
                                            pixelFormat,
                                            QStringLiteral("-f"),
                                            QStringLiteral("mpegts"),
                                            QStringLiteral("-omit_video_pes_length"),
                                            QStringLiteral("0"),
                                            QStringLiteral("pipe:1")});
    // QProcess collects the output while it waits, so a stream larger than the pipe does not block
    // ffmpeg.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        ffmpeg.kill();
        ffmpeg.waitForFinished(1000);
        return {};
    }
    return ffmpeg.readAllStandardOutput();
}

double mp4Duration(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    // "csv=p=0" prints the bare number, such as "2.500000" and a newline. Text that is not a
    // number clears ok and gives -1 rather than a length of 0.
    const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// Counting frames makes ffprobe decode the whole stream, which is what brings the errors out.
QString decodeProblems(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                   path});
    if (!ffprobe.waitForFinished(60000))
        return QStringLiteral("ffprobe did not finish");
    const QString said = QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
    const int frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt();
    // Output that is not a number counts as 0 pictures, so a file without a video stream is
    // reported even if ffprobe itself succeeds.
    if (ffprobe.exitCode() != 0 || frames <= 0)
        return QStringLiteral("exit %1, %2 picture(s): %3").arg(ffprobe.exitCode()).arg(frames).arg(said);
    return said;
}

VideoProbe probeVideo(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,nb_read_frames:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    VideoProbe probe;
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return probe;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Everything after the first "=": "duration=2.000000" gives "2.000000". Lines are matched
        // by key, so their order does not matter.
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("codec_type=")))
            probe.codecType = value;
        else if (line.startsWith(QLatin1String("codec_name=")))
            probe.codec = value;
        else if (line.startsWith(QLatin1String("duration=")))
            probe.duration = value.toDouble();
        else if (line.startsWith(QLatin1String("nb_read_frames=")))
            probe.frames = value.toInt();
    }
    return probe;
}

bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name, which is in brackets and may itself hold spaces
    // and brackets, hence the last one. In "7 (a) b) Z 1" it is at index 7, and 7 + 2 lands on
    // "Z". Empty text gives -1 + 2 = 1, which the size check turns into false.
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state < text.size() && text.at(state) != 'Z';
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s*(\\d+) kB"));
    // Without a VmRSS line, as for a zombie, the capture is empty and converts to 0.
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

QList<qint64> childProcesses(qint64 pid)
{
    QList<qint64> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // The kernel lists children under the thread that started them, so reading the main thread
    // alone could miss some. Only direct children are found, not their descendants.
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &field : list.readAll().split(' ')) {
            // The list ends in a space, so "12 34 " splits into "12", "34" and an empty field,
            // which converts to 0 and is dropped.
            if (const qint64 child = field.trimmed().toLongLong(); child > 0)
                children.append(child);
        }
    }
    return children;
}

// Returns false only if the predicate still fails when time is up. It may be called many times, so
// it should not change what it tests.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

} // namespace camloom::test
