#include "controlcolors.h"

#include "contrast.h"

namespace camloom {

QColor ControlColors::over(const QColor &color, const QColor &under)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)),
                            float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

ControlColors ControlColors::of(const TesselThemeExtension &p, bool dark)
{
    using Contrast::pickFor;
    ControlColors c;
    // The top bar lies over the pictures at 90 %: what is drawn on the surface is drawn there too.
    const QColor bar = over(
        QColor::fromRgbF(float(p.surface.redF()), float(p.surface.greenF()), float(p.surface.blueF()), 0.9f),
        Qt::black);
    QColor fill = p.accent;
    fill.setAlphaF(float(SelectedFillAlpha));
    c.selectedFill = over(fill, p.surface);
    const QColor barFill = over(fill, bar);
    const QList<QColor> surfaces{p.surface, p.background};

    // The accent where it stands out; the palette's text colour where it does not.
    c.accentText = pickFor({p.accent, p.text}, surfaces, TextMinimum);
    c.accentMark = pickFor({p.accent, p.text}, {p.surface, p.background, bar}, ControlMinimum);
    c.selectedText = pickFor({p.accent, p.text}, {c.selectedFill, barFill}, TextMinimum);
    // The look's own (black on a dark look, white on a light one) unless the accent is too close to it.
    c.onAccent = pickFor({dark ? QColor(Qt::black) : QColor(Qt::white)}, {p.accent}, TextMinimum);
    c.mutedText = pickFor({p.textMuted, p.text}, surfaces, TextMinimum);
    c.dangerText = pickFor({p.danger, p.text}, {p.surface}, TextMinimum);
    // The snack bar stands out from the window by taking the other look's colours.
    c.snackBackground = dark ? QColor(0xEC, 0xEC, 0xEC) : QColor(0x32, 0x32, 0x32);
    c.snackText = dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(Qt::white);
    c.snackAction = pickFor({p.accent, c.snackText}, {c.snackBackground}, TextMinimum);
    return c;
}

} // namespace camloom
