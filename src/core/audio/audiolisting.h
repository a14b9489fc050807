#pragma once

#include "audiodevice.h"
#include "ffmpeg/audioendpoint.h"

#include <QList>
#include <QString>

namespace camloom {

// One sound device found in a listing, with the way ffmpeg opens it.
struct ListedAudioDevice
{
    AudioDevice device;
    AudioEndpoint endpoint;
};

// Reads ffmpeg's device listings. Ids name the sound system and the device as that system names it
// ("pulse:alsa_input.usb-Mic", "alsa:sysdefault:CARD=PCH", "avfoundation:MacBook Pro Microphone"), so a
// remembered choice finds its device again after a restart or a replug.
namespace AudioListing {

// "ffmpeg -sources pulse" / "-sinks pulse" (standard output). A source that only mirrors what a sink
// plays (its ".monitor") is no microphone, and listening to it would feed the speaker back to itself.
QList<ListedAudioDevice> parsePulse(const QString &standardOutput, bool inputs);
// "ffmpeg -sources alsa" / "-sinks alsa": the cards' "sysdefault" devices, which mix and share the card
// the way the system's own "default" does; the rest are plug-ins and raw views of the same cards.
QList<ListedAudioDevice> parseAlsa(const QString &standardOutput, bool inputs);
// The audio section of the AVFoundation listing (standard error of "-list_devices true").
QList<ListedAudioDevice> parseAvFoundation(const QString &standardError);

// Whether "-sources"/"-sinks" could not reach the sound system (ffmpeg still exits with 0 then).
bool listingFailed(const QString &standardOutput, const QString &standardError);

} // namespace AudioListing

} // namespace camloom
