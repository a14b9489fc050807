#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace camloom {

// The enum sits in its own namespace because Q_ENUM_NS needs a Q_NAMESPACE of its own, and the camloom
// namespace already carries one elsewhere.
namespace ThemeVariants {
Q_NAMESPACE

// Declaration order is stored nowhere, but the Theme tab lists the variants in it.
enum class ThemeVariant { dark, light, highContrast };
Q_ENUM_NS(ThemeVariant)

} // namespace ThemeVariants

using ThemeVariant = ThemeVariants::ThemeVariant;

// The member name, which is also how a variant is stored ("dark", "light", "highContrast").
QString themeVariantName(ThemeVariant variant);
// The first member whose name equals the text exactly, or nothing.
std::optional<ThemeVariant> themeVariantFromName(const QString &name);

} // namespace camloom
