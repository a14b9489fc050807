/*
 * Makes the theme classes known to QML through foreign gadgets, which keeps the registration out
 * of the classes themselves. The notifier and the animated theme become singletons, both reached
 * through the container's theme notifier. The state and the look structs become value types.
 */
#pragma once

#include "appearance/theme.h"
#include "appearance/themelooks.h"
#include "appearance/themenotifier.h"
#include "appearance/themestate.h"
#include "qmlsingletons.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace camloom {

struct ThemeNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ThemeNotifier)
    QML_NAMED_ELEMENT(ThemeNotifier)
    QML_SINGLETON

public:
    static ThemeNotifier *create(QQmlEngine *, QJSEngine *)
    {
        // Hands out the container's existing notifier instead of making one, so QML and C++ work
        // on the same theme state.
        return containerSingleton(AppContext::container()->themeNotifier());
    }
};

// The animated theme is a view-side object: each engine gets its own, following the container's
// controller, and the engine owns it.
struct ThemeForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

public:
    static Theme *create(QQmlEngine *, QJSEngine *)
    {
        return new Theme(AppContext::container()->themeNotifier());
    }
};

// QML wants value type names to begin with a lower-case letter, hence themeState here and the look
// names below.
struct ThemeStateForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ThemeState)
    QML_VALUE_TYPE(themeState)
};

struct BoxLookForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::BoxLook)
    QML_VALUE_TYPE(boxLook)
};

struct InputLookForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::InputLook)
    QML_VALUE_TYPE(inputLook)
};

struct TabLookForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::TabLook)
    QML_VALUE_TYPE(tabLook)
};

struct ScrollBarLookForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ScrollBarLook)
    QML_VALUE_TYPE(scrollBarLook)
};

struct TextRoleLookForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::TextRoleLook)
    QML_VALUE_TYPE(textRoleLook)
};

} // namespace camloom
