#pragma once

#include "tesselthemeextension.h"
#include "themefamily.h"
#include "themelooks.h"
#include "themevariant.h"

#include <QString>

#include <optional>

namespace camloom {

// Everything the interface takes from a theme: light or dark look, font, Material colours, the looks of
// the shared components and the nine palette roles.
struct TesselTheme
{
    bool dark = true;
    // The family name to use, unresolved: a palette's font list stays one string here. Absent means the
    // toolkit's default font.
    std::optional<QString> fontFamily;
    ColorSchemeLook colorScheme;
    QColor scaffoldBackground;
    QColor dividerColor;
    QColor cardColor;

    BoxLook appBar;
    BoxLook card;
    BoxLook elevatedButton;
    BoxLook outlinedButton;
    BoxLook textButton;
    InputLook input;
    TabLook tabs;
    BoxLook dialog;
    BoxLook toolTip;
    ScrollBarLook scrollBar;

    TextRoleLook titleLarge;
    TextRoleLook titleMedium;
    TextRoleLook titleSmall;
    TextRoleLook bodyLarge;
    TextRoleLook bodyMedium;
    TextRoleLook bodySmall;
    TextRoleLook labelLarge;
    TextRoleLook labelMedium;
    TextRoleLook labelSmall;

    TesselThemeExtension extension;

    // The looks for a set of palette colours. onPrimary is passed in rather than derived from dark so
    // that an animation can move it along with the palette.
    static TesselTheme compose(const TesselThemeExtension &colors, const QColor &onPrimary, bool dark,
                               const std::optional<QString> &fontFamily);

    bool operator==(const TesselTheme &other) const = default;
};

// The theme for a family, a variant and the dyslexia-font switch. No side effects; a fresh value each call.
TesselTheme buildTesselTheme(const ThemeFamily &family, ThemeVariant variant, bool dyslexiaFont);

// The bundled dyslexia-friendly font.
inline constexpr const char DyslexiaFontFamily[] = "Atkinson Hyperlegible";

} // namespace camloom
