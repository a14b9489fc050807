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
    property int hideDelay: 5000

    property bool showControls: true
    property bool showSettings: false
    property string selectedCameraId: ""

    function onMouseMove() {
        if (!screen.showControls)
            screen.showControls = true;
        screen.startHideTimer();
    }

    function startHideTimer() {
        hideTimer.stop();
        if (ViewerNotifier.autoHideControls)
            hideTimer.restart();
    }

    function toggleSettings() {
        screen.showSettings = !screen.showSettings;
    }

    function cameraDoubleTapped(id: string) {
        const active = CameraNotifier.activeCameraIds;
        if (active.length === 1 && active[0] === id)
            CameraNotifier.requestLoadDevices();
        else
            CameraNotifier.setActiveCameras([id]);
    }

    Component.onCompleted: {
        screen.startHideTimer();
        Qt.callLater(CameraNotifier.requestLoadDevices);
    }

    focus: true
    Keys.onPressed: event => {
        if (event.isAutoRepeat)
            return;
        if (event.key === Qt.Key_P) {
            ViewerNotifier.togglePin();
            event.accepted = true;
        } else if (event.key === Qt.Key_Escape) {
            if (screen.showSettings)
                screen.showSettings = false;
            event.accepted = true;
        } else if (event.key === Qt.Key_F) {
            ViewerNotifier.toggleFullscreen();
            event.accepted = true;
        }
    }

    // The camera the user picked in the grid is the one the LAN share offers first.
    Binding {
        target: StreamNotifier
        property: "preferredCameraId"
        value: screen.selectedCameraId
    }

    Timer {
        id: hideTimer
        interval: screen.hideDelay
        onTriggered: if (!screen.showSettings) screen.showControls = false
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
            screen.onMouseMove();
        }
        onHoveredChanged: if (pointer.hovered) screen.onMouseMove()
    }

    Item {
        id: area
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: screen.wide ? parent.bottom : bottomBar.top
        clip: true

        CameraGrid {
            id: grid
            objectName: "cameraGrid"
            anchors.fill: parent
            selectedCameraId: screen.selectedCameraId
            onCameraTapped: id => screen.selectedCameraId = id
            onCameraDoubleTapped: id => screen.cameraDoubleTapped(id)
        }

        TopBar {
            id: topBar
            objectName: "topBar"
            visible: screen.wide
            x: 0
            y: screen.showControls ? 0 : -56
            width: area.width - (screen.showSettings ? screen.panelWidth : 0)
            height: 48
            onSettingsRequested: screen.toggleSettings()
            Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        }

        Loader {
            id: flyout
            objectName: "settingsPanel"
            width: screen.panelWidth
            height: area.height
            x: screen.showSettings ? area.width - width : area.width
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
        onSettingsRequested: screen.toggleSettings()
    }
}
