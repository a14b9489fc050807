/*
 * Derives the next audio state from the current one: the whole object is copied, then the fields
 * set in the changes are overwritten.
 */
#include "audiostate.h"

namespace camloom {

AudioState AudioState::copyWith(const Changes &changes) const
{
    AudioState next = *this;
    if (changes.inputDevices)
        next.inputDevices = *changes.inputDevices;
    if (changes.outputDevices)
        next.outputDevices = *changes.outputDevices;
    // The optional is copied as it is, so a set but empty string replaces the selection.
    if (changes.selectedInputId)
        next.selectedInputId = changes.selectedInputId;
    if (changes.selectedOutputId)
        next.selectedOutputId = changes.selectedOutputId;
    if (changes.volume)
        next.volume = *changes.volume;
    if (changes.listenMode)
        next.listenMode = *changes.listenMode;
    if (changes.recordSound)
        next.recordSound = *changes.recordSound;
    return next;
}

} // namespace camloom
