#pragma once

#include "audiostate.h"
#include "ffmpeg/audioendpoint.h"

#include <QObject>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace camloom {

class AudioService;
class StorageService;

// Holds the audio choices of the Audio tab and passes them on to the service. The chosen devices and the
// "Record sound" switch are remembered (with a storage); volume and listen mode start from their defaults
// on every run, so the app never opens with the microphone on the speakers.
class AudioNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::AudioState state READ state NOTIFY stateChanged)
    // Drop-down items, [{ value: id, label: name }], in list order.
    Q_PROPERTY(QVariantList inputItems READ inputItems NOTIFY stateChanged)
    Q_PROPERTY(QVariantList outputItems READ outputItems NOTIFY stateChanged)
    Q_PROPERTY(QString selectedInputId READ selectedInputId NOTIFY stateChanged)
    Q_PROPERTY(QString selectedOutputId READ selectedOutputId NOTIFY stateChanged)
    Q_PROPERTY(double volume READ volume NOTIFY stateChanged)
    Q_PROPERTY(bool listenMode READ listenMode NOTIFY stateChanged)
    Q_PROPERTY(bool recordSound READ recordSound NOTIFY stateChanged)
    // The selected microphone's level, 0 to 1, while the meter runs (setLevelMetering).
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY inputLevelChanged)

public:
    explicit AudioNotifier(AudioService *service, StorageService *storage = nullptr,
                           QObject *parent = nullptr);

    const AudioState &state() const { return m_state; }

    // Lists the devices and selects the remembered device of each list when it is there, else the first
    // (the default device). quiet: no log lines, for the refresh when devices come or go.
    QCoro::Task<> loadDevices(bool quiet = false);
    Q_INVOKABLE void requestLoadDevices();
    Q_INVOKABLE void requestRefresh();
    // Any id is taken as it is; it is remembered and used for listening and recording.
    Q_INVOKABLE void selectInput(const QString &deviceId);
    Q_INVOKABLE void selectOutput(const QString &deviceId);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleListenMode();
    Q_INVOKABLE void setRecordSound(bool on);
    // The Audio tab runs the meter while it is shown; the microphone is not opened otherwise.
    Q_INVOKABLE void setLevelMetering(bool on);

    // How a recording opens the microphone: nothing when "Record sound" is off or the selection names no
    // usable input.
    std::optional<AudioEndpoint> recordingInput() const;

    QVariantList inputItems() const { return items(m_state.inputDevices); }
    QVariantList outputItems() const { return items(m_state.outputDevices); }
    QString selectedInputId() const { return m_state.selectedInput(); }
    QString selectedOutputId() const { return m_state.selectedOutput(); }
    double volume() const { return m_state.volume; }
    bool listenMode() const { return m_state.listenMode; }
    bool recordSound() const { return m_state.recordSound; }
    double inputLevel() const { return m_inputLevel; }

Q_SIGNALS:
    void stateChanged();
    void inputLevelChanged();

private:
    void setState(const AudioState &state);
    void remember(const QString &key, const QVariant &value);
    std::optional<QString> stored(const QString &key) const;
    static QVariantList items(const QList<AudioDevice> &devices);

    AudioService *m_service;
    StorageService *m_storage;
    AudioState m_state;
    // What the user chose (or what was remembered), even while that device is unplugged: it is selected
    // again once it is back.
    std::optional<QString> m_wantedInput;
    std::optional<QString> m_wantedOutput;
    bool m_loadedWanted = false;
    double m_inputLevel = 0.0;
};

} // namespace camloom
