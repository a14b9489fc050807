/*
 * Converts an appearance choice to and from its stored map and resolves it to real theme data.
 * fromPrefs() accepts a value only if its type fits, and otherwise leaves the field at its initial
 * value.
 */
#include "themestate.h"

#include <cmath>

namespace camloom {

namespace {

const QString FamilyKey = QStringLiteral("themeFamily");
const QString VariantKey = QStringLiteral("themeVariant");
const QString DyslexiaKey = QStringLiteral("dyslexiaFont");
const QString ScaleKey = QStringLiteral("uiScale");

// Lists the numeric types a stored scale may arrive in, since a whole number can come back as an
// integer. Bool and text are left out although QVariant could convert them: true would otherwise
// become a scale of 1.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

// Does not return null: an unknown id yields the fallback family, while familyId itself stays
// unchanged and is stored again by toPrefs().
const ThemeFamily &ThemeState::family() const
{
    const ThemeFamily *found = themeById(familyId);
    return found ? *found : fallbackThemeFamily();
}

TesselTheme ThemeState::themeData() const
{
    return buildTesselTheme(family(), variant, dyslexiaFont);
}

QVariantMap ThemeState::toPrefs() const
{
    return {
        {FamilyKey, familyId},
        {VariantKey, variantName()},
        {DyslexiaKey, dyslexiaFont},
        {ScaleKey, uiScale},
    };
}

const QStringList &ThemeState::prefKeys()
{
    static const QStringList keys{FamilyKey, VariantKey, DyslexiaKey, ScaleKey};
    return keys;
}

ThemeState ThemeState::fromPrefs(const QVariantMap &prefs)
{
    ThemeState state;
    const QVariant family = prefs.value(FamilyKey);
    if (family.typeId() == QMetaType::QString)
        state.familyId = family.toString();

    const QVariant variant = prefs.value(VariantKey);
    // Names match exactly, so "Light" is not recognised and gives dark.
    if (variant.typeId() == QMetaType::QString)
        state.variant = themeVariantFromName(variant.toString()).value_or(ThemeVariant::dark);

    const QVariant dyslexia = prefs.value(DyslexiaKey);
    if (dyslexia.typeId() == QMetaType::Bool)
        state.dyslexiaFont = dyslexia.toBool();

    const QVariant scale = prefs.value(ScaleKey);
    if (isNumber(scale)) {
        // Out-of-range scales are kept as they are, but a zero, negative or non-finite one would leave
        // no readable text at all.
        const double value = scale.toDouble();
        if (std::isfinite(value) && value > 0)
            state.uiScale = value;
    }
    return state;
}

} // namespace camloom
