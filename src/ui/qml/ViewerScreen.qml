pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// The only screen: the camera grid over the whole window, the top bar over its top edge in wide windows
// (a bottom navigation bar in narrow ones), and the settings panel sliding in from the right.
FocusScope {
    id: screen

    // Layout rules; the hide delay is a property so tests can shorten it.
    readonly property real wideThreshold: 840
    readonly property bool wide: screen.width >= screen.wideThreshold
    readonly property real panelWidth: screen.width >= 400 ? 340 : 0.85 * screen.width
    property alias hideDelay: controller.hideDelay
    property alias showControls: controller.showControls
    property alias showSettings: controller.showSettings
    property string selectedCameraId: ""

    ViewerScreenController {
        id: controller
        barHeld: topBar.held
        onSettingsClosed: {
            // The panel (a Loader, so a focus scope) gives up the focus with it, or the screen would hand
            // it straight back to the panel's control: the screen's own keys must go on working.
            if (screen.focusInPanel())
                flyout.focus = false;
            screen.forceActiveFocus();
        }
    }

    // The keys go to the screen itself (the grid's keys), not back to the control that had them last.
    function takeKeys() {
        const focused = screen.Window.activeFocusItem;
        if (focused && focused !== screen)
            focused.focus = false;
        screen.forceActiveFocus();
    }

    function startHideTimer() {
        controller.startHideTimer();
    }

    function chooseCameras() {
        screen.showSettings = true;
        if (flyout.item)
            flyout.item.selectedTab = 0;
    }

    // The camera the keyboard acts on: the one shown alone, else the selected tile, else the tile under
    // the pointer.
    function keyboardCameraId(): string {
        if (grid.fullView)
            return CameraNotifier.expandedCameraId;
        if (CameraNotifier.activeCameraIds.indexOf(screen.selectedCameraId) >= 0)
            return screen.selectedCameraId;
        if (!pointer.hovered)
            return "";
        const p = grid.mapFromItem(screen, screen.lastPointer.x, screen.lastPointer.y);
        return grid.contains(p) ? grid.idAt(p.x, p.y) : "";
    }

    // Arrow keys walk the grid: left and right through the order, up and down by a row.
    function moveSelection(step: int, byRow: bool) {
        const ids = CameraNotifier.activeCameraIds;
        if (ids.length === 0 || grid.fullView)
            return;
        const at = ids.indexOf(screen.selectedCameraId);
        if (at < 0) {
            screen.selectedCameraId = ids[0];
            return;
        }
        const next = at + step * (byRow ? Math.max(1, grid.columns) : 1);
        if (next >= 0 && next < ids.length)
            screen.selectedCameraId = ids[next];
    }

    // The grid's keys are the screen's own: with a control of the screen focused (the top bar's, the
    // panel's, a tile's button), its keys are that control's. Keys handed on from outside the screen (the
    // snack bar's) are the grid's.
    function focusOnGrid(): bool {
        const focused = screen.Window.activeFocusItem;
        if (!focused || focused === screen)
            return true;
        let inGrid = false;
        for (let item = focused; item; item = item.parent) {
            if (item === grid)
                inGrid = true;
            if (item === screen)
                return inGrid && !(ViewHelpers.isButton(focused) && focused.visible);
        }
        return true;
    }

    // Keys typed while a control of the settings panel has the focus are meant for the panel.
    function focusInPanel() {
        for (let item = screen.Window.activeFocusItem; item; item = item.parent) {
            if (item === flyout)
                return true;
        }
        return false;
    }

    function cameraKey(key: int): bool {
        if (!screen.focusOnGrid())
            return false;
        const id = screen.keyboardCameraId();
        if (key === Qt.Key_Left || key === Qt.Key_Right)
            screen.moveSelection(key === Qt.Key_Left ? -1 : 1, false);
        else if (key === Qt.Key_Up || key === Qt.Key_Down)
            screen.moveSelection(key === Qt.Key_Up ? -1 : 1, true);
        else if ((key === Qt.Key_Return || key === Qt.Key_Enter) && id !== "")
            CameraNotifier.toggleExpanded(id);
        else if (key === Qt.Key_S && CameraNotifier.cameraIds.indexOf(id) >= 0)
            CameraNotifier.requestSnapshot(id);
        else if (key === Qt.Key_R && CameraNotifier.cameraIds.indexOf(id) >= 0) {
            if (CameraNotifier.recordingIds.indexOf(id) >= 0)
                CameraNotifier.requestStopRecording(id);
            else
                CameraNotifier.requestStartRecording(id);
        } else
            return false;
        return true;
    }

    Component.onCompleted: {
        controller.startHideTimer();
        Qt.callLater(CameraNotifier.requestLoadDevices);
    }

    focus: true
    Keys.onPressed: event => {
        if (event.isAutoRepeat)
            return;
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            return;
        if (event.key === Qt.Key_P) {
            ViewerNotifier.togglePin();
            event.accepted = true;
        } else if (event.key === Qt.Key_Escape) {
            controller.stepBack();
            event.accepted = true;
        } else if (event.key === Qt.Key_F) {
            ViewerNotifier.toggleFullscreen();
            event.accepted = true;
        } else if (screen.cameraKey(event.key)) {
            event.accepted = true;
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            // Enter does what Space does on the focused control (Qt's buttons take only Space).
            if (ViewHelpers.activate(screen.Window.activeFocusItem))
                event.accepted = true;
        }
    }

    // The camera the user picked in the grid is the one the LAN share offers first.
    Binding {
        target: StreamNotifier
        property: "preferredCameraId"
        value: screen.selectedCameraId
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // Passive: sees every movement, even over tiles that track hover themselves. Qt also sends hover
    // updates when items move under a resting pointer (the bars sliding away do that); only a pointer
    // that changed place counts as movement, or the controls would never stay hidden.
    property point lastPointer: Qt.point(-1, -1)
    HoverHandler {
        id: pointer
        onPointChanged: {
            const p = pointer.point.scenePosition;
            if (p.x === screen.lastPointer.x && p.y === screen.lastPointer.y)
                return;
            screen.lastPointer = p;
            controller.pointerMoved();
        }
        onHoveredChanged: if (pointer.hovered) controller.pointerMoved()
    }

    Item {
        id: area
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: screen.wide ? parent.bottom : bottomBar.top
        clip: true

        // Declared before the grid so that Tab meets its controls first, as a reader does; drawn above it.
        TopBar {
            id: topBar
            objectName: "topBar"
            z: 1
            visible: screen.wide
            x: 0
            y: screen.showControls ? 0 : -(height + 8)
            width: area.width - (screen.showSettings ? screen.panelWidth : 0)
            height: Math.max(48, implicitHeight)
            onSettingsRequested: controller.toggleSettings()
            Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        }

        // Where the bar is while it is out of view (or still sliding in): a click there shows it and reaches
        // the bar's control at that place instead of the tile underneath.
        MouseArea {
            objectName: "hiddenBarArea"
            z: 1.5
            x: 0
            y: 0
            width: topBar.width
            height: topBar.height
            enabled: screen.wide && topBar.y < 0
            onClicked: mouse => {
                controller.pointerMoved();
                topBar.clickAt(mouse.x, mouse.y);
            }
        }

        CameraGrid {
            id: grid
            objectName: "cameraGrid"
            anchors.fill: parent
            selectedCameraId: screen.selectedCameraId
            topInset: topBar.visible ? Math.max(0, topBar.y + topBar.height) : 0
            // A tap on a tile gives the keys back to the grid.
            onCameraTapped: id => {
                screen.selectedCameraId = id;
                screen.takeKeys();
            }
            onCameraDoubleTapped: id => controller.cameraDoubleTapped(id)
            onChooseCamerasRequested: screen.chooseCameras()
            onAddNetworkCameraRequested: {
                screen.chooseCameras();
                SettingsPanel.addNetworkCamera();
            }
        }

        Loader {
            id: flyout
            objectName: "settingsPanel"
            z: 2
            width: screen.panelWidth
            height: area.height
            x: screen.showSettings ? area.width - width : area.width
            // Out of view it is also out of the Tab order.
            visible: screen.showSettings || x < area.width
            // Stays built while closed, so it keeps its own state (the selected tab).
            source: "settings/SettingsFlyout.qml"
            Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

            Connections {
                target: flyout.item
                ignoreUnknownSignals: true
                function onCloseRequested() {
                    screen.showSettings = false;
                }
            }
        }
    }

    BottomBar {
        id: bottomBar
        objectName: "bottomBar"
        visible: !screen.wide
        height: screen.wide ? 0 : implicitHeight
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        onSettingsRequested: controller.toggleSettings()
    }
}
