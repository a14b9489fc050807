#pragma once

#include "tesseltheme.h"
#include "themefamily.h"
#include "themevariant.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace camloom {

// The user's appearance choice. Replaced as a whole on every change.
struct ThemeState
{
    Q_GADGET
    Q_PROPERTY(QString familyId MEMBER familyId CONSTANT)
    Q_PROPERTY(camloom::ThemeVariant variant MEMBER variant CONSTANT)
    Q_PROPERTY(int variantIndex READ variantIndex CONSTANT)
    Q_PROPERTY(QString variantName READ variantName CONSTANT)
    Q_PROPERTY(bool dyslexiaFont MEMBER dyslexiaFont CONSTANT)
    Q_PROPERTY(double uiScale MEMBER uiScale CONSTANT)

public:
    // Any text is kept, also one that names no family; family() falls back when it is looked up.
    QString familyId = QStringLiteral("dracula");
    ThemeVariant variant = ThemeVariant::dark;
    bool dyslexiaFont = false;
    double uiScale = 1.0; // factor on every text size

    const ThemeFamily &family() const;
    TesselTheme themeData() const;

    int variantIndex() const { return static_cast<int>(variant); }
    QString variantName() const { return themeVariantName(variant); }

    // The stored form, keys in the order they are written: see prefKeys().
    QVariantMap toPrefs() const;
    // Missing or null entries, and entries of a type this program never writes, take the initial values.
    static ThemeState fromPrefs(const QVariantMap &prefs);
    // The four keys in the order the theme box writes them (a QVariantMap sorts its keys).
    static const QStringList &prefKeys();

    bool operator==(const ThemeState &other) const = default;
};

} // namespace camloom
