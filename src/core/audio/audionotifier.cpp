/*
 * Holds the sound choices the interface shows and passes them on to the audio service and the
 * settings. loadDevices() lists the devices, matches them with the remembered ids and publishes
 * the result. The select and set methods update the state and, for the devices and the recording
 * switch, also store the value. State changes go through setState(), while the input level has its
 * own signal.
 */
#include "audionotifier.h"

#include "audioservice.h"
#include "settings/storageservice.h"

#include <QPointer>
#include <QVariantMap>

namespace camloom {

AudioNotifier::AudioNotifier(AudioService *service, StorageService *storage, QObject *parent)
    : QObject(parent), m_service(service), m_storage(storage)
{
    connect(m_service, &AudioService::inputLevelChanged, this, [this](double level) {
        // Repeated equal levels are dropped, so bindings are not woken for nothing.
        if (level == m_inputLevel)
            return;
        m_inputLevel = level;
        Q_EMIT inputLevelChanged();
    });
    // The service has already stopped listening here, so only the state is corrected.
    connect(m_service, &AudioService::listenEnded, this, [this] {
        if (m_state.listenMode)
            setState(m_state.copyWith({.listenMode = false}));
    });
}

QCoro::Task<> AudioNotifier::loadDevices(bool quiet)
{
    // This object may be destroyed while the coroutine is suspended. The guard is checked before
    // any member is touched again.
    QPointer<AudioNotifier> self(this);
    co_await m_service->enumerateDevices(quiet);
    if (!self)
        co_return;
    // Stored ids are read only once. A device the user picked during the wait is already in
    // m_wantedInput or m_wantedOutput and wins over the stored one.
    if (!m_loadedWanted) {
        m_loadedWanted = true;
        if (!m_wantedInput)
            m_wantedInput = stored(SettingKeys::audioInput.name);
        if (!m_wantedOutput)
            m_wantedOutput = stored(SettingKeys::audioOutput.name);
    }
    const QList<AudioDevice> inputs = m_service->inputDevices();
    const QList<AudioDevice> outputs = m_service->outputDevices();
    // Takes the wanted device if it is listed, otherwise the first one, or nothing for an empty
    // list. The wanted id itself is not overwritten: with "A" wanted and only "B" present, "B" is
    // selected, and a later load returns to "A" once it is back.
    const auto pick = [](const QList<AudioDevice> &devices,
                         const std::optional<QString> &wanted) -> std::optional<QString> {
        if (devices.isEmpty())
            return std::nullopt;
        for (const AudioDevice &device : devices) {
            if (wanted && device.id == *wanted)
                return device.id;
        }
        return devices.first().id;
    };
    AudioState::Changes changes{.inputDevices = inputs,
                                .outputDevices = outputs,
                                .selectedInputId = pick(inputs, m_wantedInput),
                                .selectedOutputId = pick(outputs, m_wantedOutput)};
    // Unless the user said otherwise, sound is recorded when there is a microphone to record.
    std::optional<bool> recordSound;
    if (m_storage && m_storage->isReady())
        recordSound = m_storage->getSetting<bool>(SettingKeys::recordSound.name);
    // A stored false counts as an answer, so the microphone check applies only when no value was
    // found.
    changes.recordSound = recordSound.value_or(m_service->hasMicrophone());
    setState(m_state.copyWith(changes));
    m_service->useDevices(m_state.selectedInput(), m_state.selectedOutput());
}

// Starts the coroutine without waiting for it; the outcome arrives through stateChanged().
void AudioNotifier::requestLoadDevices()
{
    QCoro::connect(loadDevices(), this, [] {});
}

void AudioNotifier::requestRefresh()
{
    QCoro::connect(loadDevices(true), this, [] {});
}

void AudioNotifier::selectInput(const QString &deviceId)
{
    m_wantedInput = deviceId;
    // The state must change first, because the next line reads both selected devices from it.
    setState(m_state.copyWith({.selectedInputId = deviceId}));
    m_service->useDevices(m_state.selectedInput(), m_state.selectedOutput());
    remember(SettingKeys::audioInput.name, deviceId);
}

void AudioNotifier::selectOutput(const QString &deviceId)
{
    m_wantedOutput = deviceId;
    setState(m_state.copyWith({.selectedOutputId = deviceId}));
    m_service->useDevices(m_state.selectedInput(), m_state.selectedOutput());
    remember(SettingKeys::audioOutput.name, deviceId);
}

void AudioNotifier::setVolume(double volume)
{
    m_service->setVolume(volume);
    setState(m_state.copyWith({.volume = volume}));
}

void AudioNotifier::toggleListenMode()
{
    const bool next = !m_state.listenMode;
    m_service->setListenMode(next);
    setState(m_state.copyWith({.listenMode = next}));
}

void AudioNotifier::setRecordSound(bool on)
{
    if (on == m_state.recordSound)
        return;
    setState(m_state.copyWith({.recordSound = on}));
    remember(SettingKeys::recordSound.name, on);
}

void AudioNotifier::setLevelMetering(bool on)
{
    m_service->setMetering(on);
}

// Gives nothing when sound recording is off or no input is selected; otherwise the service looks
// up the endpoint for the selected id.
std::optional<AudioEndpoint> AudioNotifier::recordingInput() const
{
    if (!m_state.recordSound || !m_state.selectedInputId)
        return std::nullopt;
    return m_service->inputEndpoint(*m_state.selectedInputId);
}

// Without a ready storage nothing is written, and the choice lasts only as long as this object.
// The result of the write is ignored, so a failed one does not undo the state.
void AudioNotifier::remember(const QString &key, const QVariant &value)
{
    if (m_storage && m_storage->isReady())
        QCoro::connect(m_storage->setSetting(key, value), this, [](const BoxResult &) {});
}

std::optional<QString> AudioNotifier::stored(const QString &key) const
{
    if (!m_storage || !m_storage->isReady())
        return std::nullopt;
    return m_storage->getSetting<QString>(key);
}

void AudioNotifier::setState(const AudioState &state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

QVariantList AudioNotifier::items(const QList<AudioDevice> &devices)
{
    QVariantList list;
    list.reserve(devices.size());
    for (const AudioDevice &device : devices)
        list.append(
            QVariantMap{{QStringLiteral("value"), device.id}, {QStringLiteral("label"), device.name}});
    return list;
}

} // namespace camloom
