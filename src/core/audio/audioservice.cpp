/*
 * Gives the behaviour subclasses can build on or replace: a listing leaves one fixed entry in each
 * device list, the listing and the listen switch reach only the log, and the other requests have
 * no effect.
 */
#include "audioservice.h"

#include "log/loggingservice.h"

namespace camloom {

AudioService::AudioService(LoggingService *log, QObject *parent) : QObject(parent), m_log(log) {}

QCoro::Task<> AudioService::enumerateDevices(bool quiet)
{
    if (!quiet)
        m_log->info(Tag, QStringLiteral("Enumerating audio devices (placeholder)..."));
    // Emptied first, so that a repeated listing does not pile up duplicates.
    m_inputs.clear();
    m_outputs.clear();
    m_inputs.append(defaultInput());
    m_outputs.append(defaultOutput());
    if (!quiet)
        m_log->info(Tag, QStringLiteral("Found %1 input(s), %2 output(s) (placeholder)")
                             .arg(m_inputs.size())
                             .arg(m_outputs.size()));
    // Nothing is awaited here; this statement is what makes the body a coroutine.
    co_return;
}

void AudioService::setVolume(double volume)
{
    // No device to drive.
    Q_UNUSED(volume);
}

void AudioService::setListenMode(bool enabled)
{
    m_log->info(Tag, QStringLiteral("Listen mode: ") +
                         (enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

void AudioService::useDevices(const QString &, const QString &) {}

void AudioService::setMetering(bool) {}

std::optional<AudioEndpoint> AudioService::inputEndpoint(const QString &) const
{
    // Even the listed default input has no endpoint, so callers must expect nothing for it.
    return std::nullopt;
}

AudioDevice AudioService::defaultInput()
{
    // FFmpegAudioService puts this entry first too and keys its default endpoint by the same id.
    return AudioDevice{DefaultInputId, QStringLiteral("Default Microphone"), true, false};
}

AudioDevice AudioService::defaultOutput()
{
    return AudioDevice{DefaultOutputId, QStringLiteral("Default Speaker"), false, true};
}

} // namespace camloom
