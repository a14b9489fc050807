/*
 * Spreads nine palette colours over the looks of the whole interface. buildTesselTheme picks the
 * palette, the onPrimary colour and the font, then hands them to compose, which is also called on
 * its own for the in-between colours of a theme animation. Since compose works from its arguments
 * alone, equal input gives equal themes, and comparing two themes tells whether anything changed.
 */
#include "tesseltheme.h"

namespace camloom {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Sizes are Material 3's defaults; weights follow them except where the theme asks for more.
TextRoleLook role(const QColor &color, int size, int weight)
{
    return TextRoleLook{.color = color, .weight = weight, .size = size};
}

} // namespace

TesselTheme TesselTheme::compose(const TesselThemeExtension &colors, const QColor &onPrimary, bool dark,
                                 const std::optional<QString> &fontFamily)
{
    TesselTheme theme;
    theme.dark = dark;
    theme.fontFamily = fontFamily;
    // The named fields here and below must stay in the order their struct declares them, or the
    // code does not compile. A field left out takes its struct's default.
    theme.colorScheme = ColorSchemeLook{
        .dark = dark,
        .primary = colors.accent,
        .onPrimary = onPrimary,
        .secondary = colors.textMuted,
        .onSecondary = colors.text,
        .error = colors.danger,
        .onError = QColor(Qt::white),
        .surface = colors.surface,
        .onSurface = colors.text,
    };
    theme.scaffoldBackground = colors.background;
    theme.dividerColor = colors.border;
    theme.cardColor = colors.surface;

    theme.appBar = BoxLook{.background = colors.background, .foreground = colors.text};
    theme.card =
        BoxLook{.background = colors.surface, .border = colors.border, .borderWidth = 1, .radius = 8};
    // The label takes onPrimary, as the scheme does, so it moves with the accent fill during an
    // animation.
    theme.elevatedButton = BoxLook{.background = colors.accent, .foreground = onPrimary, .radius = 6};
    theme.outlinedButton =
        BoxLook{.foreground = colors.accent, .border = colors.border, .borderWidth = 1, .radius = 6};
    theme.textButton = BoxLook{.foreground = colors.accent, .radius = 6};
    // The focus border differs from the resting one in both colour and width, 2 against 1.
    theme.input = InputLook{
        .fill = colors.surface,
        .border = colors.border,
        .borderWidth = 1,
        .focusBorder = colors.accent,
        .focusBorderWidth = 2,
        .radius = 6,
        .label = colors.textMuted,
    };
    theme.tabs =
        TabLook{.indicator = colors.accent, .selected = colors.accent, .unselected = colors.textMuted};
    theme.dialog = BoxLook{.background = colors.surface,
                           .foreground = colors.text,
                           .border = colors.border,
                           .borderWidth = 1,
                           .radius = 12};
    theme.toolTip = BoxLook{.background = colors.surface,
                            .foreground = colors.text,
                            .border = colors.border,
                            .borderWidth = 1,
                            .radius = 4,
                            .textSize = 12};
    // The alpha is replaced, not multiplied.
    theme.scrollBar =
        ScrollBarLook{.thumb = withAlpha(colors.textMuted, 0.4), .track = withAlpha(colors.border, 0.2)};

    // The smaller supporting roles (bodySmall, labelMedium, labelSmall) take the muted colour, the
    // others the full text colour.
    theme.titleLarge = role(colors.text, 22, 700);
    theme.titleMedium = role(colors.text, 16, 600);
    theme.titleSmall = role(colors.text, 14, 500);
    theme.bodyLarge = role(colors.text, 16, 400);
    theme.bodyMedium = role(colors.text, 14, 400);
    theme.bodySmall = role(colors.textMuted, 12, 400);
    theme.labelLarge = role(colors.text, 14, 500);
    theme.labelMedium = role(colors.textMuted, 12, 500);
    theme.labelSmall = role(colors.textMuted, 11, 500);

    // The source colours are kept whole because the next animation interpolates from them and
    // composes the looks again, instead of blending each look.
    theme.extension = colors;
    return theme;
}

TesselTheme buildTesselTheme(const ThemeFamily &family, ThemeVariant variant, bool dyslexiaFont)
{
    const TesselColors &palette = family.palette(variant);
    // Every variant but light counts as dark, so a variant added later is dark unless this test
    // changes.
    const bool dark = variant != ThemeVariant::light;
    // The switch outranks the palette's own font, also when the palette names none.
    const std::optional<QString> font =
        dyslexiaFont ? std::optional<QString>(QString::fromLatin1(DyslexiaFontFamily)) : palette.fontFamily;
    return TesselTheme::compose(TesselThemeExtension::fromColors(palette),
                                dark ? QColor(Qt::black) : QColor(Qt::white), dark, font);
}

} // namespace camloom
