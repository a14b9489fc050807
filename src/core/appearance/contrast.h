#pragma once

#include <QColor>
#include <QList>

namespace camloom {

// Contrast between colours as the WCAG measures it: (lighter + 0.05) / (darker + 0.05) of their
// relative luminances, from 1 (the same) to 21 (black on white). Alpha is ignored.
namespace Contrast {

double luminance(const QColor &color);
double ratio(const QColor &a, const QColor &b);

// The first candidate that stands out from every background by at least `minimum`; when none does, the
// one whose weakest contrast is the strongest (white and black are always weighed too).
QColor pickFor(const QList<QColor> &candidates, const QList<QColor> &backgrounds, double minimum);

} // namespace Contrast

} // namespace camloom
