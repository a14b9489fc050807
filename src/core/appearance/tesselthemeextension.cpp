/*
 * Copies a palette into the form the views use and blends two of them colour by colour, with
 * lerpColor doing the work on 8-bit channels.
 */
#include "tesselthemeextension.h"

#include <algorithm>
#include <cmath>

namespace camloom {

namespace {

// Going from 200 to 100 at t = 0.25 gives 175. From 0 to 255 at t = 1.2 the value is 306, which is
// held at 255.
int lerpChannel(int from, int to, double t)
{
    const double value = from + (to - from) * t;
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

} // namespace

QColor lerpColor(const QColor &from, const QColor &to, double t)
{
    // rgba() cuts each channel to 8 bits, so a colour with finer steps comes back rounded even at
    // t = 0 or 1. Whoever needs the exact end colour must take it from the target itself.
    const QRgb a = from.rgba();
    const QRgb b = to.rgba();
    return QColor::fromRgba(qRgba(lerpChannel(qRed(a), qRed(b), t), lerpChannel(qGreen(a), qGreen(b), t),
                                  lerpChannel(qBlue(a), qBlue(b), t), lerpChannel(qAlpha(a), qAlpha(b), t)));
}

TesselThemeExtension TesselThemeExtension::fromColors(const TesselColors &palette)
{
    return TesselThemeExtension{
        .background = palette.background,
        .text = palette.text,
        .surface = palette.surface,
        .textMuted = palette.textMuted,
        .accent = palette.accent,
        .border = palette.border,
        .success = palette.success,
        .warning = palette.warning,
        .danger = palette.danger,
    };
}

TesselThemeExtension TesselThemeExtension::lerp(const TesselThemeExtension *other, double t) const
{
    if (!other)
        return *this;
    return TesselThemeExtension{
        .background = lerpColor(background, other->background, t),
        .text = lerpColor(text, other->text, t),
        .surface = lerpColor(surface, other->surface, t),
        .textMuted = lerpColor(textMuted, other->textMuted, t),
        .accent = lerpColor(accent, other->accent, t),
        .border = lerpColor(border, other->border, t),
        .success = lerpColor(success, other->success, t),
        .warning = lerpColor(warning, other->warning, t),
        .danger = lerpColor(danger, other->danger, t),
    };
}

} // namespace camloom
