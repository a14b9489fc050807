#pragma once

namespace camloom {

class CameraNotifier;

// --demo: once the first discovery has found the test-pattern cameras, switch every one of them on, so
// the grid shows live video on a machine without cameras.
void switchOnDemoCameras(CameraNotifier *cameras);

} // namespace camloom
