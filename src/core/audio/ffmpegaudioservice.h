#pragma once

#include "audioservice.h"
#include "levelmeter.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace camloom {

class FFmpegChild;

// Real sound through the ffmpeg program the cameras already need: it lists the devices of the sound system
// (PulseAudio or PipeWire through its PulseAudio interface, else ALSA, on macOS AVFoundation), plays the
// microphone on the speaker in listen mode, measures the microphone's level for the meter, and tells
// recordings how to open the microphone. Listening and metering are ffmpeg children of their own, so a
// failing sound device never takes a camera with it.
//
// Listen mode's volume changes live: it is a filter command sent to the running ffmpeg on its standard
// input, with no gap in the sound; a restart per slider step would stutter.
class FFmpegAudioService : public AudioService
{
    Q_OBJECT

public:
    // How far ahead listen mode reads and plays: together well under a tenth of a second.
    static constexpr std::chrono::milliseconds ListenFragment{10};
    static constexpr std::chrono::milliseconds ListenBuffer{40};
    // One meter reading per 50 ms of sound, from a narrow copy of the input (8 kHz mono is plenty).
    static constexpr int MeterRate = 8000;
    static constexpr int MeterSamplesPerReading = MeterRate / 20;

    // system: "pulse", "alsa" or "avfoundation"; empty for this platform's own (on Linux PulseAudio with
    // ALSA when no sound server answers).
    FFmpegAudioService(LoggingService *log, const QString &system, QObject *parent = nullptr);
    ~FFmpegAudioService() override;

    QCoro::Task<> enumerateDevices(bool quiet = false) override;
    void setVolume(double volume) override;
    void setListenMode(bool enabled) override;
    void useDevices(const QString &inputId, const QString &outputId) override;
    void setMetering(bool on) override;
    std::optional<AudioEndpoint> inputEndpoint(const QString &inputId) const override;
    bool hasMicrophone() const override { return m_inputs.size() > 1; }
    void shutdown() override;

    std::optional<AudioEndpoint> outputEndpoint(const QString &outputId) const;
    // The sound system the last listing reached: "pulse", "alsa", "avfoundation", or empty for none.
    QString system() const { return m_foundSystem; }
    bool isListening() const;
    bool isMetering() const;
    qint64 listenProcessId() const;

    // The command lines, for tests and benchmarks.
    static QStringList listenArguments(const AudioEndpoint &input, const AudioEndpoint &output,
                                       double volume);
    static QStringList meterArguments(const AudioEndpoint &input);
    // What listen mode's ffmpeg reads on its standard input to change the volume.
    static QByteArray volumeCommand(double volume);

private:
    // The standard output of "-sources"/"-sinks" for a sound system; nothing when it was not reached.
    static QCoro::Task<std::optional<QString>> listing(QString kind, QString system);
    void restartListening();
    void restartMetering();
    void stopChild(QPointer<FFmpegChild> &child);
    void sendVolume();

    QString m_system;
    QString m_foundSystem;
    QHash<QString, AudioEndpoint> m_inputEndpoints;
    QHash<QString, AudioEndpoint> m_outputEndpoints;
    QString m_inputId = DefaultInputId;
    QString m_outputId = DefaultOutputId;
    double m_volume = 1.0;
    bool m_listen = false;
    bool m_metering = false;
    QPointer<FFmpegChild> m_listenChild;
    AudioEndpoint m_listenInput;
    AudioEndpoint m_listenOutput;
    QPointer<FFmpegChild> m_meterChild;
    AudioEndpoint m_meterInput;
    LevelMeter m_meter{MeterSamplesPerReading};
    QTimer m_volumeSend; // gathers a slider drag's many steps into a few commands
};

} // namespace camloom
