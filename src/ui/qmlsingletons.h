/*
 * Exposes the container's long-lived controllers to QML as singletons. When QML first needs one,
 * the engine calls that struct's static create(), which takes the object from the container and
 * marks it as owned by C++ before handing it over. The engine and script arguments go unused,
 * since nothing is built here.
 */
#pragma once

#include "app/appcontainer.h"
#include "appcontext.h"
#include "camera/cameramemory.h"
#include "camera/continuousnotifier.h"
#include "camera/recordinglibrary.h"
#include "log/lognotifier.h"
#include "sharing/streamnotifier.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace camloom {

// Controllers live in the container with C++ ownership; QML sees the same instances as singletons.
template<typename T> T *containerSingleton(T *object)
{
    // Without this the engine would take ownership of what create() returns and delete it on
    // shutdown, while the container still holds it. The mark must be set before the object is
    // returned.
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

// The struct only carries the registration: QML_FOREIGN names the real type, and the engine finds
// create() here because that type has no QML macros of its own to rely on.
struct LogNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::LogNotifier)
    QML_NAMED_ELEMENT(LogNotifier)
    QML_SINGLETON

public:
    static LogNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->logNotifier());
    }
};

struct StreamNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::StreamNotifier)
    QML_NAMED_ELEMENT(StreamNotifier)
    QML_SINGLETON

public:
    static StreamNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->streamNotifier());
    }
};

struct CameraMemoryForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::CameraMemory)
    QML_NAMED_ELEMENT(CameraMemory)
    QML_SINGLETON

public:
    static CameraMemory *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->cameraMemory());
    }
};

struct ContinuousNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ContinuousNotifier)
    QML_NAMED_ELEMENT(ContinuousNotifier)
    QML_SINGLETON

public:
    static ContinuousNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->continuousNotifier());
    }
};

struct RecordingLibraryForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::RecordingLibrary)
    QML_NAMED_ELEMENT(RecordingLibrary)
    QML_SINGLETON

public:
    // Returns the container's own object, so changes made from C++ show up in QML and the other
    // way round.
    static RecordingLibrary *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->recordingLibrary());
    }
};

} // namespace camloom
