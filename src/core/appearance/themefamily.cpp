/*
 * Keeps the table of built-in colour themes and answers lookups in it. buildFamilies() fills the
 * table through the free palette() helper. themeFamilies() holds the one copy, which is built on
 * the first call and stays alive until the program ends. themeById() and fallbackThemeFamily()
 * hand out pointers and references into that copy, so callers neither own nor free what they get.
 * ThemeFamily::palette() then picks one of a family's three colour sets.
 */
#include "themefamily.h"

namespace camloom {

namespace {

// Turns one table row into a TesselColors. The nine colours share the type QRgb, so two swapped
// arguments still compile and only show up as wrong colours on screen. The order must match the
// column list in buildFamilies(). The font comes by value, so a row can pass either a QString or
// std::nullopt.
TesselColors palette(QRgb background, QRgb text, QRgb surface, QRgb textMuted, QRgb accent, QRgb border,
                     QRgb success, QRgb warning, QRgb danger, std::optional<QString> fontFamily)
{
    // fromRgba() reads the value as 0xAARRGGBB and keeps the alpha byte, so a row must spell it
    // out. 0xFF0B0F0B gives alpha 255, red 11, green 15 and blue 11; written as 0x000B0F0B, the
    // same colour would be fully transparent. The QColor constructor that takes a QRgb ignores
    // alpha instead. Designated initialisers have to follow the order in which TesselColors
    // declares its fields.
    return TesselColors{
        .background = QColor::fromRgba(background),
        .text = QColor::fromRgba(text),
        .surface = QColor::fromRgba(surface),
        .textMuted = QColor::fromRgba(textMuted),
        .accent = QColor::fromRgba(accent),
        .border = QColor::fromRgba(border),
        .success = QColor::fromRgba(success),
        .warning = QColor::fromRgba(warning),
        .danger = QColor::fromRgba(danger),
        .fontFamily = std::move(fontFamily),
    };
}

// Each entry is filled by position: id, name, then the dark, light and high contrast palettes, in
// the order ThemeFamily declares them. The three palettes have one type, so the compiler does not
// notice if they change places. In each high contrast palette surface equals background, and
// textMuted and border equal text, so a box stands out by its border and not by its fill. Only the
// first family names a font; the others pass std::nullopt.
QList<ThemeFamily> buildFamilies()
{
    // Handed on as one family string, commas and quotes included.
    const QString HackerFont =
        QStringLiteral("'JetBrains Mono','IBM Plex Mono',ui-monospace,Menlo,Consolas,monospace");

    // Columns: background, text, surface, textMuted, accent, border, success, warning, danger.
    return {
        {QStringLiteral("hacker-terminal"), QStringLiteral("Hacker Terminal"),
         palette(0xFF0B0F0B, 0xFFC4FCBC, 0xFF0B0F0B, 0xFF8BCF80, 0xFF00FF66, 0xFF1F3521, 0xFF00FF66,
                 0xFFFFC107, 0xFFDC3545, HackerFont),
         palette(0xFFE8FFEA, 0xFF0B0F0B, 0xFFFFFFFF, 0xFF335539, 0xFF00AA44, 0xFFBDE5C2, 0xFF00AA44,
                 0xFFFFC107, 0xFFDC3545, HackerFont),
         palette(0xFF000000, 0xFF00FF00, 0xFF000000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                 0xFFFFFF00, 0xFFFF0000, HackerFont)},
        {QStringLiteral("kde-breeze"), QStringLiteral("KDE / Breeze"),
         palette(0xFF1B232B, 0xFFE6EDEF, 0xFF222B34, 0xFF94A3B8, 0xFF3DAEE9, 0xFF334150, 0xFF2EBD85,
                 0xFFE5A000, 0xFFD32F2F, std::nullopt),
         palette(0xFFF5F7FA, 0xFF1F2328, 0xFFFFFFFF, 0xFF475569, 0xFF3DAEE9, 0xFFD0D7DE, 0xFF2EBD85,
                 0xFFE5A000, 0xFFD32F2F, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF39B5FF, 0xFFFFFFFF, 0xFF00FF99,
                 0xFFFFD400, 0xFFFF3B30, std::nullopt)},
        {QStringLiteral("macos-aqua"), QStringLiteral("macOS / Aqua"),
         palette(0xFF1C1C1E, 0xFFF2F2F7, 0xFF2C2C2E, 0xFFA1A1AA, 0xFF0A84FF, 0xFF3A3A3C, 0xFF30D158,
                 0xFFFFD60A, 0xFFFF453A, std::nullopt),
         palette(0xFFF5F5F7, 0xFF1D1D1F, 0xFFFFFFFF, 0xFF3A3A3C, 0xFF0A84FF, 0xFFD2D2D7, 0xFF34C759,
                 0xFFFFCC00, 0xFFFF3B30, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF0A84FF, 0xFFFFFFFF, 0xFF00FF6A,
                 0xFFFFD60A, 0xFFFF453A, std::nullopt)},
        {QStringLiteral("windows-xp-luna"), QStringLiteral("Windows XP / Luna"),
         palette(0xFF10233F, 0xFFE8EEF8, 0xFF162A4E, 0xFFA8B0C0, 0xFF5C9CE6, 0xFF29436E, 0xFF5FD38B,
                 0xFFFFC95E, 0xFFFF6B57, std::nullopt),
         palette(0xFFECEFF8, 0xFF1A1A1A, 0xFFFFFFFF, 0xFF304860, 0xFF3A6EA5, 0xFFC8D0E7, 0xFF3CB371,
                 0xFFFFB020, 0xFFD84B3A, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF3A6EA5, 0xFFFFFFFF, 0xFF00FF66,
                 0xFFFFD400, 0xFFFF2E2E, std::nullopt)},
        {QStringLiteral("windows-11-fluent"), QStringLiteral("Windows 11 / Fluent"),
         palette(0xFF0F1115, 0xFFE5E7EB, 0xFF1B1F24, 0xFF9AA3AD, 0xFF3B82F6, 0xFF2A2F36, 0xFF34D399,
                 0xFFFBBF24, 0xFFF87171, std::nullopt),
         palette(0xFFF3F3F3, 0xFF111318, 0xFFFFFFFF, 0xFF324251, 0xFF0F6CBD, 0xFFD1D5DB, 0xFF10B981,
                 0xFFF59E0B, 0xFFDC2626, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF3B82F6, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt)},
        {QStringLiteral("high-contrast"), QStringLiteral("High Contrast"),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF00FF6A,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt),
         palette(0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF0000FF, 0xFF000000, 0xFF007F00,
                 0xFFFF8C00, 0xFFD00000, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF00FF00,
                 0xFFFFFF00, 0xFFFF0000, std::nullopt)},
        {QStringLiteral("skeuomorphic-journal"), QStringLiteral("Skeuomorphic Journal"),
         palette(0xFF1A1410, 0xFFF0E8DA, 0xFF221B15, 0xFFD7C3AD, 0xFFC79A6B, 0xFF3A2E22, 0xFF6FBF73,
                 0xFFE0B44C, 0xFFFF6B57, std::nullopt),
         palette(0xFFF7F1E3, 0xFF1F2A35, 0xFFFFF9ED, 0xFF5B4634, 0xFF8B5E3C, 0xFFCBBBA0, 0xFF2E7D32,
                 0xFFB58900, 0xFFC0392B, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFD0A060, 0xFFFFFFFF, 0xFF00FF6A,
                 0xFFFFD400, 0xFFFF3B30, std::nullopt)},
        {QStringLiteral("frutiger-aero"), QStringLiteral("Frutiger Aero"),
         palette(0xFF0E141C, 0xFFE6F2FF, 0xFF141C26, 0xFFA7C5E3, 0xFF7EC8FF, 0xFF23313F, 0xFF38D988,
                 0xFFFFC65A, 0xFFFF6B57, std::nullopt),
         palette(0xFFF2F9FF, 0xFF0F1720, 0xFFFFFFFF, 0xFF274060, 0xFF66BFFF, 0xFFCFE8FF, 0xFF2ECC71,
                 0xFFFFB020, 0xFFE74C3C, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF7EC8FF, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt)},
        {QStringLiteral("utopian-scholastic"), QStringLiteral("Utopian Scholastic"),
         palette(0xFF0E1425, 0xFFE8ECF8, 0xFF151B2F, 0xFF9FB3D1, 0xFF4C63B6, 0xFF283357, 0xFF5FD38B,
                 0xFFFFD465, 0xFFFF6B57, std::nullopt),
         palette(0xFFF7F9FD, 0xFF14213D, 0xFFFFFFFF, 0xFF334155, 0xFF233A7A, 0xFFD6DEEF, 0xFF2E7D32,
                 0xFFF4C430, 0xFFC0392B, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF3B5BCC, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF3B30, std::nullopt)},
        {QStringLiteral("solarpunk"), QStringLiteral("Solarpunk"),
         palette(0xFF0F2E1D, 0xFFE6F2E9, 0xFF143824, 0xFFA0D1B7, 0xFF37C97A, 0xFF25523A, 0xFF5FD38B,
                 0xFFFFC95E, 0xFFFF6B57, std::nullopt),
         palette(0xFFF5FAF4, 0xFF1C261C, 0xFFFFFFFF, 0xFF305F49, 0xFF2AA857, 0xFFD4E8D7, 0xFF2E7D32,
                 0xFFE6B800, 0xFFC0392B, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF00E676, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt)},
        {QStringLiteral("cyberpunk"), QStringLiteral("Cyberpunk"),
         palette(0xFF0B0B16, 0xFFEDEDFB, 0xFF131326, 0xFFB3A6FF, 0xFFFF2BD3, 0xFF2B2B48, 0xFF21E39A,
                 0xFFFFD166, 0xFFFF5577, std::nullopt),
         palette(0xFFF8F8FF, 0xFF0D0D12, 0xFFFFFFFF, 0xFF3B2F76, 0xFFFF2BD3, 0xFFE0E0F5, 0xFF17C964,
                 0xFFFFC53D, 0xFFF31260, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFF2BD3, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt)},
        {QStringLiteral("dracula"), QStringLiteral("Dracula"),
         palette(0xFF282A36, 0xFFF8F8F2, 0xFF1E1F29, 0xFFBD93F9, 0xFF50FA7B, 0xFF44475A, 0xFF50FA7B,
                 0xFFFFB86C, 0xFFFF5555, std::nullopt),
         palette(0xFFF8F8F2, 0xFF282A36, 0xFFFFFFFF, 0xFF6D6A7F, 0xFFBD93F9, 0xFFD9DAE0, 0xFF2ECC71,
                 0xFFFFB86C, 0xFFFF5555, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFF79C6, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt)},
        {QStringLiteral("nord"), QStringLiteral("Nord"),
         palette(0xFF2E3440, 0xFFE5E9F0, 0xFF3B4252, 0xFF81A1C1, 0xFF88C0D0, 0xFF434C5E, 0xFFA3BE8C,
                 0xFFEBCB8B, 0xFFBF616A, std::nullopt),
         palette(0xFFECEFF4, 0xFF2E3440, 0xFFFFFFFF, 0xFF4C566A, 0xFF5E81AC, 0xFFD8DEE9, 0xFFA3BE8C,
                 0xFFEBCB8B, 0xFFBF616A, std::nullopt),
         palette(0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF81A1C1, 0xFFFFFFFF, 0xFF00FF88,
                 0xFFFFD400, 0xFFFF4D4D, std::nullopt)},
    };
}

} // namespace

// Returns a reference to a member, so it lives as long as this family does. That is the rest of
// the program for families from themeFamilies(), but a copied ThemeFamily must outlive the colours
// taken from it. Inside this class the name hides the free palette() helper above.
const TesselColors &ThemeFamily::palette(ThemeVariant variant) const
{
    // There is no default label, so compilers that check enum switches can warn when a new variant
    // is added but not handled here.
    switch (variant) {
    case ThemeVariant::light:
        return light;
    case ThemeVariant::highContrast:
        return highContrast;
    case ThemeVariant::dark:
        break;
    }
    // Reached for dark, and also for a number cast to ThemeVariant that matches no member. A
    // caller therefore gets a usable palette in either case.
    return dark;
}

// The list is handed out as a const reference. Looping over it does not detach or copy it, which
// keeps the addresses of its entries stable.
const QList<ThemeFamily> &themeFamilies()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once. It also lets other static objects call this during their own
    // construction, without depending on the order in which source files are initialised.
    static const QList<ThemeFamily> families = buildFamilies();
    return families;
}

// The pointer leads into the static list, stays valid until the program ends and must not be
// deleted. Ids have to be unique, because the walk stops at the first match and a second entry
// with the same id could never be found.
const ThemeFamily *themeById(const QString &id)
{
    // Thirteen entries: a linear walk is all it takes.
    for (const ThemeFamily &family : themeFamilies()) {
        // QString's comparison is exact: "dracula" finds the twelfth entry, while "Dracula"
        // matches none and ends in nullptr.
        if (family.id == id)
            return &family;
    }
    return nullptr;
}

// The lookup runs once, and later calls reuse the pointer. This works because the list it points
// into is never rebuilt or changed.
const ThemeFamily &fallbackThemeFamily()
{
    // The result is dereferenced as it is, so the table must keep an entry with the id "dracula".
    // Anyone who renames that entry has to change this text too, and the initial familyId in
    // ThemeState with it.
    static const ThemeFamily *const dracula = themeById(QStringLiteral("dracula"));
    return *dracula;
}

} // namespace camloom
