#pragma once

#include "audiodevice.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace camloom {

class LoggingService;

// Stands in for real audio hardware: it lists one default microphone and one default speaker, drives no
// device, and logs what it is asked to do.
class AudioService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("AudioService");

    explicit AudioService(LoggingService *log, QObject *parent = nullptr);

    // Always ends with exactly one input and one output, however often it runs.
    QCoro::Task<> enumerateDevices();
    QList<AudioDevice> inputDevices() const { return m_inputs; }
    QList<AudioDevice> outputDevices() const { return m_outputs; }

    void setVolume(double volume);
    void setListenMode(bool enabled);

    static AudioDevice defaultInput();
    static AudioDevice defaultOutput();

private:
    LoggingService *m_log;
    QList<AudioDevice> m_inputs;
    QList<AudioDevice> m_outputs;
};

} // namespace camloom
