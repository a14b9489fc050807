/*
 * Formats an audio device as a single line of text.
 */
#include "audiodevice.h"

namespace camloom {

QString AudioDevice::toString() const
{
    return QStringLiteral("AudioDevice(") + id + QStringLiteral(": ") + name + QLatin1Char(')');
}

} // namespace camloom
