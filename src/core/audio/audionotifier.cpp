#include "audionotifier.h"

#include "audioservice.h"

#include <QPointer>
#include <QVariantMap>

namespace camloom {

AudioNotifier::AudioNotifier(AudioService *service, QObject *parent) : QObject(parent), m_service(service) {}

QCoro::Task<> AudioNotifier::loadDevices()
{
    QPointer<AudioNotifier> self(this);
    co_await m_service->enumerateDevices();
    if (!self)
        co_return;
    const QList<AudioDevice> inputs = m_service->inputDevices();
    const QList<AudioDevice> outputs = m_service->outputDevices();
    AudioState::Changes changes{.inputDevices = inputs, .outputDevices = outputs};
    if (!inputs.isEmpty())
        changes.selectedInputId = inputs.first().id;
    if (!outputs.isEmpty())
        changes.selectedOutputId = outputs.first().id;
    setState(m_state.copyWith(changes));
}

void AudioNotifier::requestLoadDevices()
{
    QCoro::connect(loadDevices(), this, [] {});
}

void AudioNotifier::selectInput(const QString &deviceId)
{
    setState(m_state.copyWith({.selectedInputId = deviceId}));
}

void AudioNotifier::selectOutput(const QString &deviceId)
{
    setState(m_state.copyWith({.selectedOutputId = deviceId}));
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
