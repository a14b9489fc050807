#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace camloom::test {

// A PulseAudio daemon of the test's own, on a socket in a temporary folder, so nothing reaches the
// machine's sound. It has:
//   - "camloom_mic" ("Camloom Test Mic"), a microphone that hears a sine tone of the given frequency
//     (a null sink that the sine plays into, remapped into a source of its own; PulseAudio's sine source
//     module hands out two seconds at a time, which no microphone does);
//   - "camloom_speaker" ("Camloom Test Speaker"), a null sink whose monitor tells what was played on it.
// Both are the defaults. It runs as root as well as as a normal user, and ends with this object.
class PulseServer
{
public:
    explicit PulseServer(int toneHz = 440);
    ~PulseServer();

    // Whether the daemon could be started and answers; error() says why not.
    bool isRunning() const { return m_ready; }
    QString error() const { return m_error; }
    // "unix:<socket>", for PULSE_SERVER.
    QString address() const;
    // Runs pactl against this server; its exit code (-1 when it did not run).
    int pactl(const QStringList &arguments) const;
    // Puts the tone's microphone away, as an unplugged one.
    bool removeMicrophone() const;

    // Records `seconds` of a source (a "<sink>.monitor" too) as 48 kHz mono 16-bit samples.
    QByteArray record(const QString &source, double seconds) const;

    static bool available();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    bool m_ready = false;
    QString m_error;
};

// Measures of 16-bit mono samples, and of the sound in a media file.
namespace Sound {
// The tone's frequency from its zero crossings (with a little hysteresis against noise).
double frequency(const QByteArray &samples, int sampleRate);
// Root mean square level in dBFS; -inf for silence.
double rmsDb(const QByteArray &samples);
// How long this many bytes of samples play.
double seconds(qsizetype bytes, int sampleRate);
// The first audio stream of a file decoded to 48 kHz mono 16-bit, through ffmpeg.
QByteArray decodeAudio(const QString &path);
// start_time of the file's first stream of the kind ("audio", "video") in seconds, as ffprobe reads it.
std::optional<double> streamStart(const QString &path, const QString &kind);
std::optional<double> streamDuration(const QString &path, const QString &kind);
} // namespace Sound

} // namespace camloom::test
