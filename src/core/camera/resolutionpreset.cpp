/*
 * Holds the fixed table of presets and their labels, such as "1080p (1920x1080)".
 */
#include "resolutionpreset.h"

namespace camloom {

QString ResolutionPreset::label() const
{
    return QStringLiteral("%1 (%2x%3)").arg(name).arg(width).arg(height);
}

const QList<ResolutionPreset> &ResolutionPreset::all()
{
    // Built once and handed out by reference, so pointers to its entries stay valid.
    static const QList<ResolutionPreset> presets{
        {QStringLiteral("480p"), 854, 480},    {QStringLiteral("720p"), 1280, 720},
        {QStringLiteral("1080p"), 1920, 1080}, {QStringLiteral("1440p"), 2560, 1440},
        {QStringLiteral("2160p"), 3840, 2160},
    };
    return presets;
}

} // namespace camloom
