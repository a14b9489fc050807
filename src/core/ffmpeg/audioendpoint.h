#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace camloom {

// How ffmpeg reaches one sound device: its device format ("pulse", "alsa", "avfoundation", "audiotoolbox")
// and the name that format knows the device by. "default" stands for the system's current choice.
struct AudioEndpoint
{
    QString format;
    QString device;

    // The sound format every capture asks for: what most microphones and sound servers deliver natively.
    static constexpr int SampleRate = 48000;
    static constexpr int Channels = 2;

    // Input options up to and including "-i". fragment is how much sound ffmpeg asks for at a time where
    // the system lets it choose: small for listening, larger where delay does not matter.
    // wallClock: stamp the sound with the time ffmpeg reads it, rather than with the sound system's own
    // estimate (PulseAudio's swings by a tenth of a second while it settles).
    QStringList captureArguments(std::chrono::milliseconds fragment, bool wallClock = false) const;
    // Output options and the output name for playing on this device, buffering about buffer ahead.
    QStringList playbackArguments(std::chrono::milliseconds buffer) const;

    friend bool operator==(const AudioEndpoint &, const AudioEndpoint &) = default;
};

} // namespace camloom
