/*
 * Scores a colour by its weakest contrast over a set of backgrounds and picks by that score, built
 * up from channel to luminance to ratio.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace camloom::Contrast {

namespace {

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double weakest(const QColor &color, const QList<QColor> &backgrounds)
{
    // 21 is the highest ratio there is, so any real one lowers it. With no backgrounds it stays
    // 21.
    double lowest = 21.0;
    for (const QColor &background : backgrounds)
        lowest = std::min(lowest, ratio(color, background));
    return lowest;
}

} // namespace

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor pickFor(const QList<QColor> &candidates, const QList<QColor> &backgrounds, double minimum)
{
    for (const QColor &candidate : candidates) {
        if (weakest(candidate, backgrounds) >= minimum)
            return candidate;
    }
    // White and black go last: max_element returns the first of equals, so a candidate wins a tie.
    // They also keep the list from being empty.
    QList<QColor> all = candidates;
    all << QColor(Qt::white) << QColor(Qt::black);
    return *std::max_element(all.cbegin(), all.cend(), [&](const QColor &a, const QColor &b) {
        return weakest(a, backgrounds) < weakest(b, backgrounds);
    });
}

} // namespace camloom::Contrast
