/*
 * Registers application types with QML through small foreign structs, which keeps the QML macros
 * out of the types themselves. The notifiers are singletons whose create() fetches the container's
 * instance and passes it through containerSingleton(). The audio state and the settings are value
 * types, and the dialog model is anonymous.
 */
#pragma once

#include "audio/audionotifier.h"
#include "audio/audiostate.h"
#include "qmlsingletons.h"
#include "settings/appsettings.h"
#include "settings/settingsnotifier.h"
#include "updates/updatedialogmodel.h"
#include "updates/updateprompter.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace camloom {

struct AudioNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::AudioNotifier)
    QML_NAMED_ELEMENT(AudioNotifier)
    QML_SINGLETON

public:
    static AudioNotifier *create(QQmlEngine *, QJSEngine *)
    {
        // The container is dereferenced directly, so it must exist before QML first uses this
        // singleton.
        return containerSingleton(AppContext::container()->audioNotifier());
    }
};

struct SettingsNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::SettingsNotifier)
    QML_NAMED_ELEMENT(SettingsNotifier)
    QML_SINGLETON

public:
    static SettingsNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->settingsNotifier());
    }
};

struct UpdatePrompterForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::UpdatePrompter)
    QML_NAMED_ELEMENT(UpdatePrompter)
    QML_SINGLETON

public:
    static UpdatePrompter *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->updatePrompter());
    }
};

// A value type is copied into QML, so it needs no create() and no ownership rule.
struct AudioStateForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::AudioState)
    QML_VALUE_TYPE(audioState)
};

struct AppSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::AppSettings)
    QML_VALUE_TYPE(appSettings)
};

// Anonymous: QML can use an instance it is handed, for instance through a property, but cannot
// create one by name.
struct UpdateDialogModelForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::UpdateDialogModel)
    QML_ANONYMOUS
};

} // namespace camloom
