#pragma once

#include "tesselcolors.h"

#include <QColor>

namespace camloom {

// The palette's nine colours as the views see them. Theme changes animate by interpolating two of these.
struct TesselThemeExtension
{
    QColor background;
    QColor text;
    QColor surface;
    QColor textMuted;
    QColor accent;
    QColor border;
    QColor success;
    QColor warning;
    QColor danger;

    static TesselThemeExtension fromColors(const TesselColors &palette);

    // Every colour moved the fraction t of the way towards other, channel by channel (alpha, red, green,
    // blue). A missing other leaves this one unchanged.
    TesselThemeExtension lerp(const TesselThemeExtension *other, double t) const;

    bool operator==(const TesselThemeExtension &other) const = default;
};

// One colour moved the fraction t of the way towards another, each channel rounded to the nearest step
// and kept within 0..255 (an overshooting curve must not wrap around).
QColor lerpColor(const QColor &from, const QColor &to, double t);

} // namespace camloom
