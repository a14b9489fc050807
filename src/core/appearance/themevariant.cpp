/*
 * Maps theme variants to their stored names and back through one table, so both directions agree.
 * A new variant needs a row here, or it would be written as "dark" and lost on the next load.
 */
#include "themevariant.h"

#include <array>

namespace camloom {

namespace {

struct VariantName
{
    ThemeVariant variant;
    const char *name;
};

constexpr std::array<VariantName, 3> Names{{
    {ThemeVariant::dark, "dark"},
    {ThemeVariant::light, "light"},
    {ThemeVariant::highContrast, "highContrast"},
}};

} // namespace

QString themeVariantName(ThemeVariant variant)
{
    for (const VariantName &entry : Names) {
        if (entry.variant == variant)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("dark");
}

std::optional<ThemeVariant> themeVariantFromName(const QString &name)
{
    for (const VariantName &entry : Names) {
        if (name == QLatin1String(entry.name))
            return entry.variant;
    }
    return std::nullopt;
}

} // namespace camloom
