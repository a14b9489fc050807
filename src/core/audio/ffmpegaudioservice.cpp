/*
 * Runs ffmpeg for three jobs: listing devices, playing the input on the output, and measuring the
 * input's level. enumerateDevices fills the tables that lead from a device id to its
 * AudioEndpoint; until it has run, no id has one. Switches, selected ids and new listings all go
 * through restartListening and restartMetering, which start, keep or stop one child each.
 * stopChild lets a child end in the background, while shutdown waits for it. When a child ends by
 * itself, listening is switched off, but metering stays wanted.
 */
#include "ffmpegaudioservice.h"

#include "audiolisting.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"
#include "log/loggingservice.h"

#include <QPointer>

namespace camloom {

namespace {

// Both kinds of child start with this: no banner and only errors, so routine messages do not mix
// with the error lines that explain a stop.
const QStringList QuietStart{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")};

QString systemLabel(const QString &system)
{
    if (system == QLatin1String("pulse"))
        return QStringLiteral("PulseAudio");
    if (system == QLatin1String("alsa"))
        return QStringLiteral("ALSA");
    if (system == QLatin1String("avfoundation"))
        return QStringLiteral("AVFoundation");
    // Also the answer for the empty string, which a listing leaves when it reached no system.
    return QStringLiteral("no sound system");
}

QString defaultSystem()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("avfoundation");
#else
    // Empty makes enumerateDevices try PulseAudio first and then ALSA.
    return QString();
#endif
}

} // namespace

FFmpegAudioService::FFmpegAudioService(LoggingService *log, const QString &system, QObject *parent)
    : AudioService(log, parent), m_system(system.isEmpty() ? defaultSystem() : system)
{
    m_volumeSend.setSingleShot(true);
    m_volumeSend.setInterval(30);
    connect(&m_volumeSend, &QTimer::timeout, this, &FFmpegAudioService::sendVolume);
}

FFmpegAudioService::~FFmpegAudioService()
{
    // Must happen here, while the members and the child objects still exist; the QObject base
    // deletes the children later.
    shutdown();
}

// --- devices ------------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> FFmpegAudioService::listing(QString kind, QString system)
{
    // The parameters are taken by value because the coroutine still needs them after its caller
    // has moved on, and the function is static so that it does not depend on the service staying
    // alive.
    const QStringList arguments{QStringLiteral("-hide_banner"), kind, system};
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    const QString out = QString::fromUtf8(result.standardOutput);
    // A failed start, a timeout and a listing judged as failed all give nothing, which lets
    // enumerateDevices fall back to the next system.
    if (!result.started || result.timedOut ||
        AudioListing::listingFailed(out, QString::fromUtf8(result.standardError)))
        co_return std::nullopt;
    co_return out;
}

QCoro::Task<> FFmpegAudioService::enumerateDevices(bool quiet)
{
    // The service may be destroyed while ffmpeg is awaited. After an await, self has to be checked
    // before any member is touched; two listings in a row need only one check, as nothing between
    // them uses a member.
    QPointer<FFmpegAudioService> self(this);
    if (!quiet)
        m_log->info(Tag, QStringLiteral("Enumerating audio devices..."));
    // Results are gathered in locals and the members are replaced together after the last await,
    // so a lookup made during a listing still sees the previous complete tables.
    QList<ListedAudioDevice> inputs;
    QList<ListedAudioDevice> outputs;
    QString found;
    if (m_system == QLatin1String("avfoundation")) {
        // The camera listing names the microphones too, in its second half.
        const QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-list_devices"),
                                    QStringLiteral("true"),         QStringLiteral("-f"),
                                    QStringLiteral("avfoundation"), QStringLiteral("-i"),
                                    QStringLiteral("dummy")};
        const ProcessResult result = co_await FFmpegProgram::run(arguments);
        if (!self)
            co_return;
        // ffmpeg prints this list on standard error and then fails to open the dummy input, so
        // only the start is checked, not the exit code. No outputs are listed on this path; the
        // default output is the one choice.
        if (result.started) {
            inputs = AudioListing::parseAvFoundation(QString::fromUtf8(result.standardError));
            found = m_system;
        }
    } else {
        // GCC 12 mishandles a co_await inside a conditional expression: one listing per statement.
        std::optional<QString> sources;
        std::optional<QString> sinks;
        if (m_system.isEmpty() || m_system == QLatin1String("pulse"))
            sources = co_await listing(QStringLiteral("-sources"), QStringLiteral("pulse"));
        // The sinks are asked for only when the sources answered, which saves a second wait on a
        // sound server that is not there.
        if (sources)
            sinks = co_await listing(QStringLiteral("-sinks"), QStringLiteral("pulse"));
        if (!self)
            co_return;
        // PulseAudio counts only when both halves answered. If just the sinks fail, an empty
        // m_system moves on to ALSA, while a fixed "pulse" ends with no system found.
        if (sources && sinks) {
            inputs = AudioListing::parsePulse(*sources, true);
            outputs = AudioListing::parsePulse(*sinks, false);
            found = QStringLiteral("pulse");
        } else if (m_system.isEmpty() || m_system == QLatin1String("alsa")) {
            sources = co_await listing(QStringLiteral("-sources"), QStringLiteral("alsa"));
            sinks = std::nullopt;
            if (sources)
                sinks = co_await listing(QStringLiteral("-sinks"), QStringLiteral("alsa"));
            if (!self)
                co_return;
            // A missing half is parsed as empty text, so inputs that were listed still count when
            // the sinks failed.
            inputs = AudioListing::parseAlsa(sources.value_or(QString()), true);
            outputs = AudioListing::parseAlsa(sinks.value_or(QString()), false);
            // Without a card of its own ALSA's "default" leads nowhere (or back to a sound server that
            // did not answer).
            if (!inputs.isEmpty() || !outputs.isEmpty())
                found = QStringLiteral("alsa");
        }
    }

    m_foundSystem = found;
    // The default entries are listed even when no system was found, so neither list is ever empty
    // after this; hasMicrophone relies on it by asking for more than one input.
    m_inputs = {defaultInput()};
    m_outputs = {defaultOutput()};
    m_inputEndpoints.clear();
    m_outputEndpoints.clear();
    // Without a system the default ids stay listed but get no endpoint, so nothing can be opened
    // through them.
    if (!found.isEmpty()) {
        m_inputEndpoints.insert(DefaultInputId, AudioEndpoint{found, QStringLiteral("default")});
        // AVFoundation only captures; macOS plays through AudioToolbox.
        const QString player =
            found == QLatin1String("avfoundation") ? QStringLiteral("audiotoolbox") : found;
        m_outputEndpoints.insert(DefaultOutputId, AudioEndpoint{player, QStringLiteral("default")});
    }
    for (const ListedAudioDevice &listed : std::as_const(inputs)) {
        m_inputs.append(listed.device);
        m_inputEndpoints.insert(listed.device.id, listed.endpoint);
    }
    for (const ListedAudioDevice &listed : std::as_const(outputs)) {
        m_outputs.append(listed.device);
        m_outputEndpoints.insert(listed.device.id, listed.endpoint);
    }
    if (!quiet)
        m_log->info(Tag, QStringLiteral("Found %1 input(s), %2 output(s) (%3)")
                             .arg(m_inputs.size())
                             .arg(m_outputs.size())
                             .arg(systemLabel(found)));
    // A device that came or went may change what the running sound processes should open.
    restartListening();
    // Both restarts leave a child alone when its endpoints are unchanged, so an ordinary refresh
    // does not interrupt the sound.
    restartMetering();
}

// Reads the table of the last listing, so an unplugged device or an unknown id gives nothing.
std::optional<AudioEndpoint> FFmpegAudioService::inputEndpoint(const QString &inputId) const
{
    const auto it = m_inputEndpoints.constFind(inputId);
    return it == m_inputEndpoints.cend() ? std::nullopt : std::optional(*it);
}

std::optional<AudioEndpoint> FFmpegAudioService::outputEndpoint(const QString &outputId) const
{
    const auto it = m_outputEndpoints.constFind(outputId);
    return it == m_outputEndpoints.cend() ? std::nullopt : std::optional(*it);
}

void FFmpegAudioService::useDevices(const QString &inputId, const QString &outputId)
{
    // Ids are stored unchecked. One without an endpoint switches listen mode off, whereas the
    // meter only pauses and resumes when a later listing brings the input back.
    m_inputId = inputId;
    m_outputId = outputId;
    restartListening();
    restartMetering();
}

// --- listen mode --------------------------------------------------------------------------------------

QStringList FFmpegAudioService::listenArguments(const AudioEndpoint &input, const AudioEndpoint &output,
                                                double volume)
{
    // ffmpeg applies options to the file that follows them, so the order input, filter, output
    // matters. The volume filter is there even at 1.0, because volumeCommand needs it as its
    // target; 0.5 is written as volume=0.500.
    return QuietStart + input.captureArguments(ListenFragment) +
           QStringList{QStringLiteral("-af"), QStringLiteral("volume=%1").arg(volume, 0, 'f', 3)} +
           output.playbackArguments(ListenBuffer);
}

// For 0.25 this gives "cvolume -1 volume 0.250" and the newline that ends the command.
QByteArray FFmpegAudioService::volumeCommand(double volume)
{
    // ffmpeg's "c" key: a command for the (only) volume filter, at once (-1).
    return QByteArrayLiteral("cvolume -1 volume ") + QByteArray::number(volume, 'f', 3) + '\n';
}

void FFmpegAudioService::setListenMode(bool enabled)
{
    // The base class writes the log line.
    AudioService::setListenMode(enabled);
    m_listen = enabled;
    restartListening();
}

void FFmpegAudioService::setVolume(double volume)
{
    // Kept even when nobody is listening, since the next child starts with it. Values outside the
    // range are clamped: 1.5 becomes 1.0.
    m_volume = qBound(0.0, volume, 1.0);
    // A running timer is not started again; doing so would hold back every command until the
    // slider rests. With steps 10 ms apart, about one command goes out per 30 ms.
    if (m_listenChild && !m_volumeSend.isActive())
        m_volumeSend.start();
}

void FFmpegAudioService::sendVolume()
{
    // Sends the volume as it is now, not as it was when the timer started. The child may have gone
    // in between, hence both checks.
    if (m_listenChild && m_listenChild->process().state() == QProcess::Running)
        m_listenChild->process().write(volumeCommand(m_volume));
}

bool FFmpegAudioService::isListening() const
{
    return m_listenChild && m_listenChild->isRunning();
}

qint64 FFmpegAudioService::listenProcessId() const
{
    return m_listenChild ? m_listenChild->process().processId() : 0;
}

// Brings the listen child in line with the switch, the selected ids and the latest endpoints, and
// so has to be called after any of these change.
void FFmpegAudioService::restartListening()
{
    const std::optional<AudioEndpoint> input = inputEndpoint(m_inputId);
    const std::optional<AudioEndpoint> output = outputEndpoint(m_outputId);
    if (!m_listen) {
        stopChild(m_listenChild);
        return;
    }
    if (!input || !output) {
        stopChild(m_listenChild);
        // The switch goes off for good: a device that returns does not start listening again until
        // setListenMode(true) is called.
        m_listen = false;
        const QString reason = QStringLiteral("the chosen devices are not available");
        m_log->warn(Tag, QStringLiteral("Listen mode stopped: ") + reason);
        // Later: the switch that asked for listening is still being turned on.
        QMetaObject::invokeMethod(
            this, [this, reason] { Q_EMIT listenEnded(reason); }, Qt::QueuedConnection);
        return;
    }
    // Endpoints are compared, not ids, so two ids that lead to the same endpoints keep the running
    // child.
    if (m_listenChild && m_listenInput == *input && m_listenOutput == *output)
        return;
    stopChild(m_listenChild);
    m_listenInput = *input;
    m_listenOutput = *output;
    auto *child =
        new FFmpegChild(FFmpegChild::Kind::Capture, m_log, Tag, QStringLiteral("[listen stderr] "), this);
    m_listenChild = child;
    connect(child, &FFmpegChild::exited, this, [this, child](int code) {
        // Deletion is deferred, so the child can still be asked for its last error line below.
        child->deleteLater();
        if (m_listenChild != child)
            return;
        // Pointer and switch are both reset before listenEnded goes out, so a slot that turns
        // listening on again gets a new child.
        m_listenChild = nullptr;
        QString reason = child->lastErrorLine();
        if (reason.isEmpty())
            reason = QStringLiteral("ffmpeg ended with exit code %1").arg(code);
        m_log->warn(Tag, QStringLiteral("Listen mode stopped: ") + reason);
        m_listen = false;
        Q_EMIT listenEnded(reason);
    });
    // Started last, when the pointer and the handler are in place, so that even an immediate exit
    // is noticed.
    child->start(listenArguments(*input, *output, m_volume));
}

// --- level meter --------------------------------------------------------------------------------------

QStringList FFmpegAudioService::meterArguments(const AudioEndpoint &input)
{
    // LevelMeter reads exactly this format: raw 16-bit little-endian mono. At 8000 samples a
    // second a reading takes 8000 / 20 = 400 samples, or 800 bytes; changing the format here means
    // changing the meter too.
    return QuietStart + input.captureArguments(std::chrono::milliseconds(20)) +
           QStringList{QStringLiteral("-ac"),      QStringLiteral("1"),  QStringLiteral("-ar"),
                       QString::number(MeterRate), QStringLiteral("-f"), QStringLiteral("s16le"),
                       QStringLiteral("pipe:1")};
}

void FFmpegAudioService::setMetering(bool on)
{
    m_metering = on;
    restartMetering();
}

bool FFmpegAudioService::isMetering() const
{
    return m_meterChild && m_meterChild->isRunning();
}

void FFmpegAudioService::restartMetering()
{
    const std::optional<AudioEndpoint> input = inputEndpoint(m_inputId);
    if (!m_metering || !input) {
        // Drops the shown level to zero, but only if a child was there, so repeated calls with the
        // meter off send no signal.
        if (m_meterChild)
            Q_EMIT inputLevelChanged(0.0);
        stopChild(m_meterChild);
        return;
    }
    if (m_meterChild && m_meterInput == *input)
        return;
    stopChild(m_meterChild);
    m_meterInput = *input;
    // A fresh meter forgets the old stream's unfinished block and any odd byte, which would shift
    // every sample of the new stream.
    m_meter = LevelMeter(MeterSamplesPerReading);
    auto *child =
        new FFmpegChild(FFmpegChild::Kind::Capture, m_log, Tag, QStringLiteral("[meter stderr] "), this);
    m_meterChild = child;
    connect(&child->process(), &QProcess::readyReadStandardOutput, this, [this, child] {
        const QList<double> readings = m_meter.feed(child->process().readAllStandardOutput());
        // Only the newest: readings that queued up meanwhile are history.
        if (!readings.isEmpty() && m_meterChild == child)
            Q_EMIT inputLevelChanged(readings.last());
    });
    connect(child, &FFmpegChild::exited, this, [this, child](int) {
        child->deleteLater();
        if (m_meterChild != child)
            return;
        // m_metering stays on, so the next listing or device selection tries again.
        m_meterChild = nullptr;
        Q_EMIT inputLevelChanged(0.0);
        if (!child->lastErrorLine().isEmpty())
            m_log->warn(Tag, QStringLiteral("Level meter stopped: ") + child->lastErrorLine());
    });
    child->start(meterArguments(*input));
}

// --- the end ------------------------------------------------------------------------------------------

void FFmpegAudioService::stopChild(QPointer<FFmpegChild> &child)
{
    // The caller's pointer is cleared first, so isListening or isMetering is false at once,
    // although the process may run on for a while.
    FFmpegChild *stopping = child;
    child = nullptr;
    if (!stopping)
        return;
    // Its exit is no longer news; it goes once it has ended (SIGKILL follows an ignored SIGTERM).
    disconnect(stopping, &FFmpegChild::exited, this, nullptr);
    disconnect(&stopping->process(), nullptr, this, nullptr);
    // A child that has already ended will not report another exit, so its deletion is scheduled
    // directly.
    if (!stopping->isRunning()) {
        stopping->deleteLater();
        return;
    }
    connect(stopping, &FFmpegChild::exited, stopping, &QObject::deleteLater);
    stopping->terminate();
}

void FFmpegAudioService::shutdown()
{
    m_listen = false;
    m_metering = false;
    m_volumeSend.stop();
    // Searching the QObject children also finds those that stopChild has let go but that are still
    // ending; the two member pointers no longer reach them.
    const QList<FFmpegChild *> children = findChildren<FFmpegChild *>(Qt::FindDirectChildrenOnly);
    for (FFmpegChild *child : children) {
        // Waiting below can deliver a child's exit, which must not run the handlers and send
        // signals during the shutdown.
        disconnect(child, nullptr, this, nullptr);
        disconnect(&child->process(), nullptr, this, nullptr);
        if (!child->isRunning())
            continue;
        child->process().terminate();
        // This blocks, one child after another: up to KillAfter for a polite end, then at most two
        // seconds after the kill.
        if (!child->process().waitForFinished(int(FFmpegChild::KillAfter.count()))) {
            child->process().kill();
            child->process().waitForFinished(2000);
        }
    }
    // The child objects are not deleted here; their parent is this service, and they go with it.
    m_listenChild = nullptr;
    m_meterChild = nullptr;
}

} // namespace camloom
