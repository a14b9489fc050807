#pragma once

#include "audiostate.h"

#include <QObject>
#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace camloom {

class AudioService;

// Holds the audio choices of the Audio tab. Passes volume and listen mode on to the service; nothing is
// stored, so every run starts from the defaults.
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

public:
    explicit AudioNotifier(AudioService *service, QObject *parent = nullptr);

    const AudioState &state() const { return m_state; }

    // Lists the devices and selects the first of each list, replacing any earlier selection.
    QCoro::Task<> loadDevices();
    Q_INVOKABLE void requestLoadDevices();
    // Any id is taken as it is; the service is not told.
    Q_INVOKABLE void selectInput(const QString &deviceId);
    Q_INVOKABLE void selectOutput(const QString &deviceId);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleListenMode();

    QVariantList inputItems() const { return items(m_state.inputDevices); }
    QVariantList outputItems() const { return items(m_state.outputDevices); }
    QString selectedInputId() const { return m_state.selectedInput(); }
    QString selectedOutputId() const { return m_state.selectedOutput(); }
    double volume() const { return m_state.volume; }
    bool listenMode() const { return m_state.listenMode; }

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const AudioState &state);
    static QVariantList items(const QList<AudioDevice> &devices);

    AudioService *m_service;
    AudioState m_state;
};

} // namespace camloom
