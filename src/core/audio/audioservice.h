#pragma once

#include "audiodevice.h"
#include "ffmpeg/audioendpoint.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace camloom {

class LoggingService;

// The audio side of the app. This base drives no hardware: it lists one default microphone and one
// default speaker and logs what it is asked to do, which is what a run without any sound system gets
// (and what tests that must not touch the machine's sound use). FFmpegAudioService drives real devices.
class AudioService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("AudioService");
    static inline const QString DefaultInputId = QStringLiteral("default_input");
    static inline const QString DefaultOutputId = QStringLiteral("default_output");

    explicit AudioService(LoggingService *log, QObject *parent = nullptr);

    // Fills both lists, the default devices first. quiet: no log lines (the refresh on hot-plug).
    virtual QCoro::Task<> enumerateDevices(bool quiet = false);
    QList<AudioDevice> inputDevices() const { return m_inputs; }
    QList<AudioDevice> outputDevices() const { return m_outputs; }

    virtual void setVolume(double volume);
    // Logs "Listen mode: true|false".
    virtual void setListenMode(bool enabled);
    // The devices listening and the level meter use from now on.
    virtual void useDevices(const QString &inputId, const QString &outputId);
    // Measures the selected input's level (inputLevelChanged) while on.
    virtual void setMetering(bool on);
    // How ffmpeg opens the listed input with this id; nothing for an id that names no usable input.
    virtual std::optional<AudioEndpoint> inputEndpoint(const QString &inputId) const;
    // Whether a microphone of its own (not only the default entry) was found.
    virtual bool hasMicrophone() const { return false; }
    // Ends every sound process without an event loop, for the end of the run. Idempotent.
    virtual void shutdown() {}

    static AudioDevice defaultInput();
    static AudioDevice defaultOutput();

Q_SIGNALS:
    // 0 (silence, or -60 dBFS and below) to 1 (full scale), a few times a second while metering.
    void inputLevelChanged(double level);
    // Listening stopped by itself (the device went away, the sound system failed): reason says why.
    void listenEnded(const QString &reason);

protected:
    LoggingService *m_log;
    QList<AudioDevice> m_inputs;
    QList<AudioDevice> m_outputs;
};

} // namespace camloom
