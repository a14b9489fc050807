/*
 * Waits for the first camera state that has finished loading with devices in it, then activates
 * the real ones once, unless a camera is already active.
 */
#include "demomode.h"

#include "camera/cameranotifier.h"

#include <QPointer>

#include <memory>

namespace camloom {

void switchOnDemoCameras(CameraNotifier *cameras)
{
    // Shared with the lambda, which needs the handle to disconnect itself after this function has
    // returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(cameras, &CameraNotifier::stateChanged, cameras, [cameras, connection] {
        const CameraState &state = cameras->state();
        if (state.isLoading || state.devices.isEmpty())
            return;
        // Disconnected before setActiveCameras, so a state change caused by that call cannot run
        // this again.
        QObject::disconnect(*connection);
        QStringList ids;
        for (const CameraDevice &device : state.devices) {
            if (device.isFFmpegDevice())
                ids.append(device.id);
        }
        if (state.activeCameraIds.isEmpty())
            cameras->setActiveCameras(ids);
    });
}

} // namespace camloom
