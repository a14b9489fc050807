#pragma once

#include "tesselcolors.h"
#include "themevariant.h"

#include <QList>
#include <QString>

namespace camloom {

// A named theme with its three palettes.
struct ThemeFamily
{
    QString id;   // stored in the settings; stable across versions
    QString name; // shown in the Theme tab
    TesselColors dark;
    TesselColors light;
    TesselColors highContrast;

    const TesselColors &palette(ThemeVariant variant) const;

    bool operator==(const ThemeFamily &other) const = default;
};

// The thirteen families in the order the Theme tab offers them. Built once, never changed.
const QList<ThemeFamily> &themeFamilies();

// The family with exactly this id (case-sensitive), or nullptr.
const ThemeFamily *themeById(const QString &id);

// Used wherever a stored id names no family.
const ThemeFamily &fallbackThemeFamily();

} // namespace camloom
