#pragma once

#include "qmlsingletons.h"
#include "settings/viewernotifier.h"
#include "settings/viewersettings.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace camloom {

// ViewerNotifier.pinned, .opacity ..., ViewerNotifier.togglePin(), and the aspect modes by name:
// ViewerNotifier.Ratio16x9, ViewerNotifier.Ratio4x3, ViewerNotifier.Stretch.
struct ViewerNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ViewerNotifier)
    QML_NAMED_ELEMENT(ViewerNotifier)
    QML_SINGLETON

public:
    static ViewerNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->viewerNotifier());
    }
};

// ViewerNotifier.state as a value: state.pinned, state.gridColumns (null for automatic) ...
struct ViewerSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ViewerSettings)
    QML_VALUE_TYPE(viewerSettings)
};

} // namespace camloom
