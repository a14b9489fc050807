/*
 * Registers the camera classes with QML through small foreign structs, which keeps the
 * registration apart from the classes themselves. For a singleton the engine calls create() on
 * first use, and create() fetches the object that this run's container already has, so QML and C++
 * share one instance. The list models are anonymous, for QML to receive and not to create. The
 * camera state is registered twice, once as a value type and once as a namespace for its enums.
 */
#pragma once

#include "camera/activecameramodel.h"
#include "camera/cameranotifier.h"
#include "camera/camerasettings.h"
#include "camera/camerastate.h"
#include "camera/motionnotifier.h"
#include "camera/devicelistmodel.h"
#include "camera/networkcameralistmodel.h"
#include "camera/networkcameranotifier.h"
#include "camera/presetchoice.h"
#include "qmlsingletons.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace camloom {

struct CameraNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::CameraNotifier)
    QML_NAMED_ELEMENT(CameraNotifier)
    QML_SINGLETON

public:
    // The container is used without a null test, here and in the other create() functions, so
    // AppContext::setContainer() must have run before QML first touches one of these names.
    static CameraNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->cameraNotifier());
    }
};

struct CameraSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::CameraSettings)
    QML_NAMED_ELEMENT(CameraSettings)
    QML_SINGLETON

public:
    static CameraSettings *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->cameraSettings());
    }
};

// Motion.activeIds: the cameras with motion now; Motion.events() and its actions for the events sheet.
struct MotionNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::MotionNotifier)
    QML_NAMED_ELEMENT(Motion)
    QML_SINGLETON

public:
    static MotionNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->motionNotifier());
    }
};

// PresetChoice.name, PresetChoice.choose(name): the Camera tab's resolution preset.
struct PresetChoiceForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::PresetChoice)
    QML_NAMED_ELEMENT(PresetChoice)
    QML_SINGLETON

public:
    static PresetChoice *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->presetChoice());
    }
};

// CameraNotifier.state as a value: state.gridColumns, state.activeCameraIds ...
struct CameraStateForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::CameraState)
    QML_VALUE_TYPE(cameraState)
};

// The layouts by name: CameraState.Auto, CameraState.Grid2x2 ...
namespace CameraStateEnums {
// QML value types have names that begin with a small letter, so the enums need this second
// registration, under a capital name, to be written as CameraState.Auto.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(camloom::CameraState)
QML_NAMED_ELEMENT(CameraState)
} // namespace CameraStateEnums

// Registered without a name so that QML knows the type of a property holding this model and can
// use its members, but cannot create one.
struct DeviceListModelForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::DeviceListModel)
    QML_ANONYMOUS
};

// The Camera tab's network camera list: NetworkCameras.add(name, address), .cameras ...
struct NetworkCameraNotifierForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::NetworkCameraNotifier)
    QML_NAMED_ELEMENT(NetworkCameras)
    QML_SINGLETON

public:
    static NetworkCameraNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerSingleton(AppContext::container()->networkCameraNotifier());
    }
};

struct NetworkCameraListModelForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::NetworkCameraListModel)
    QML_ANONYMOUS
};

struct ActiveCameraModelForeign
{
    Q_GADGET
    QML_FOREIGN(camloom::ActiveCameraModel)
    QML_ANONYMOUS
};

} // namespace camloom
