#pragma once

#include "tesselthemeextension.h"

#include <QColor>

namespace camloom {

// The colours each control draws with, taken from the palette so that every pair a user must tell apart
// stands out enough (WCAG: text 4.5:1, control edges and marks 3:1). The palettes stay as they are: where
// a palette's accent is too faint on its own surface, a control draws with its text colour instead.
struct ControlColors
{
    static constexpr double TextMinimum = 4.5;
    static constexpr double ControlMinimum = 3.0;
    // A selected choice is filled with the accent this strong over the surface.
    static constexpr double SelectedFillAlpha = 0.2;

    // Accent text on the surface and the background: the active tab's label, text buttons.
    QColor accentText;
    // Accent marks on the surface and the background: the active tab's line, a selected choice's outline,
    // slider and switch tracks, the focus ring.
    QColor accentMark;
    // A selected choice: its fill (the accent at 20 % over the surface, as drawn) and its label on it.
    QColor selectedFill;
    QColor selectedText;
    // Text and icons on an accent fill (filled buttons, a switch's knob, selected text).
    QColor onAccent;
    // Secondary text on the surface and the background.
    QColor mutedText;
    // An error said in words on the surface.
    QColor dangerText;
    // The snack bar: its box, its text and its action.
    QColor snackBackground;
    QColor snackText;
    QColor snackAction;

    static ControlColors of(const TesselThemeExtension &palette, bool dark);
    // `color` with its alpha drawn over the opaque `under`.
    static QColor over(const QColor &color, const QColor &under);
};

} // namespace camloom
