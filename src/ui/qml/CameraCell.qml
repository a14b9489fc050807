import QtQuick
import QtQuick.Controls
import Camloom

// One tile: the newest frame of a camera, its name, a blinking REC badge while it records, and on hover
// the snapshot, record and full-view actions. The capture is shared: a tile only subscribes to it.
Item {
    id: cell

    property string cameraId
    property string cameraName
    property bool found: true
    property bool isFFmpegDevice: true
    property bool isSelected: false
    property bool recording: false
    property bool expanded: false
    // The enlarged view shows the camera's main stream; grid tiles show its small stream where it has
    // one, which stands in here until the main stream's first picture.
    property bool mainStream: false
    // The capture's process ended and a new one is on its way: the last picture is not live.
    property bool reconnecting: false
    // Why, in plain words ("" when not reconnecting).
    property string captureError
    // The camera's own settings: quarter turns on top of the viewer's, a left-right flip, and its aspect
    // (0 follows the top bar; 1 16:9, 2 4:3, 3 Fill).
    property int cameraRotation: 0
    property bool mirrored: false
    property int cameraAspect: 0
    // The drag preview shows the same live frames but takes no taps.
    property bool interactive: true
    property bool draggable: false
    // How far down the top bar covers the tile: the name chip and the badge stay below it.
    property real topInset: 0

    readonly property bool foreign: cell.found && !cell.isFFmpegDevice
    readonly property bool canAct: cell.found && cell.isFFmpegDevice && cell.interactive
    readonly property bool hovered: hover.hovered
    readonly property alias hasFrame: frame.hasFrame
    // Asked for its camera and waiting for the first picture.
    readonly property bool starting: cell.canShow && !frame.hasFrame && !cell.reconnecting
    readonly property bool canShow: cell.found && cell.isFFmpegDevice
    // Motion is seen in the picture now (only for cameras watched for it).
    readonly property bool motion: cell.canShow && Motion.activeIds.indexOf(cell.cameraId) >= 0
    readonly property color motionColor: "#FFB300"

    signal tapped
    signal doubleTapped
    signal dragStarted(point position)
    signal dragMoved(point position)
    signal dragFinished(point position)

    function subscribe() {
        // A changed id takes the new camera's stream; no capture is stopped or restarted here.
        const shown = cell.found && cell.isFFmpegDevice;
        const tileStream = shown ? CameraNotifier.tileStreamFor(cell.cameraId) : null;
        frame.standIn = cell.mainStream ? tileStream : null;
        frame.stream = shown && cell.mainStream ? CameraNotifier.streamFor(cell.cameraId) : tileStream;
    }

    // What became of it is said by the window's camera messages.
    function takeSnapshot() {
        CameraNotifier.requestSnapshot(cell.cameraId);
    }

    Connections {
        target: CameraNotifier
        function onStreamsChanged(deviceId) {
            if (deviceId === cell.cameraId)
                cell.subscribe();
        }
    }

    onCameraIdChanged: cell.subscribe()
    onFoundChanged: cell.subscribe()
    Component.onCompleted: cell.subscribe()

    Rectangle {
        id: frameBox
        anchors.fill: parent
        color: "black"
        border.width: cell.motion ? 3 : cell.isSelected || cell.recording ? 2 : 1
        border.color: cell.isSelected ? Theme.accent
                                      : cell.recording ? "red" : cell.motion ? cell.motionColor
                                                                             : Theme.withAlpha(Theme.border, 0.3)
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: frameBox.border.width
        clip: true

        FrameView {
            id: frame
            objectName: "frameView"
            anchors.fill: parent
            // Stays visible without a picture (it draws black under the idle view): a hidden view would
            // not decode its first frame.
            opacity: cell.reconnecting ? 0.35 : 1
            pictureRotation: (ViewerNotifier.globalRotation + cell.cameraRotation) % 360
            mirrored: cell.mirrored
            // 16:9 and 4:3 fit the picture into that box, Fill stretches it over the tile.
            aspectMode: [FrameView.Ratio16x9, FrameView.Ratio4x3, FrameView.Fill][cell.cameraAspect > 0 ? cell.cameraAspect - 1
                                                                                                        : ViewerNotifier.aspectMode] ?? FrameView.Fit
        }

        // Until the first picture: the camera starting, or why it does not.
        Column {
            objectName: "startingView"
            anchors.centerIn: parent
            width: parent.width - 24
            visible: cell.starting
            spacing: 8

            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: 24
                implicitHeight: 24
                running: cell.starting
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Starting camera..."
                size: 12
                color: Theme.textMuted
            }
        }

        Column {
            objectName: "failedView"
            anchors.centerIn: parent
            width: parent.width - 24
            visible: cell.canShow && !frame.hasFrame && cell.reconnecting
            spacing: 6

            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "error"
                size: 32
                color: Theme.danger
            }
            AppText {
                id: failedHeading
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "The camera could not be started"
                size: 13
                color: "white"
            }
            AppText {
                objectName: "captureErrorText"
                width: parent.width
                // No reason beyond the heading's own words: said once.
                visible: text !== failedHeading.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: cell.captureError
                size: 12
                color: Qt.rgba(1, 1, 1, 0.8)
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Trying again..."
                size: 11
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }

        Column {
            objectName: "idleView"
            anchors.centerIn: parent
            visible: !frame.hasFrame && !cell.canShow
            spacing: 8

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80
                radius: 40
                color: Theme.withAlpha(Theme.surface, 0.6)
                AppIcon {
                    anchors.centerIn: parent
                    name: cell.foreign ? "videocam_off" : "linked_camera"
                    size: 36
                    color: Theme.textMuted
                }
            }
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: cell.cameraName
                size: 13
                color: Theme.text
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: cell.foreign
                width: note.implicitWidth + 16
                height: note.implicitHeight + 8
                radius: 6
                color: Theme.withAlpha(Theme.surface, 0.8)
                AppText {
                    id: note
                    anchors.centerIn: parent
                    text: cell.cameraId === "placeholder_no_ffmpeg" ? "Install FFmpeg for camera support"
                                                                     : "No cameras detected"
                    size: 11
                    color: Theme.textMuted
                }
            }
        }
    }

    // Over the dimmed last picture.
    Rectangle {
        objectName: "reconnectingNote"
        anchors.centerIn: parent
        visible: cell.reconnecting && frame.hasFrame
        // As wide as the reason needs (up to the tile), not only as wide as "Reconnecting...".
        width: Math.min(cell.width - 16, Math.max(reconnectingColumn.implicitWidth, reconnectReason.implicitWidth) + 20)
        height: reconnectingColumn.implicitHeight + 10
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.6)
        Column {
            id: reconnectingColumn
            anchors.centerIn: parent
            width: parent.width - 20
            spacing: 2
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "refresh"
                    size: 16
                    color: "white"
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Reconnecting..."
                    size: 12
                    color: "white"
                }
            }
            AppText {
                id: reconnectReason
                width: parent.width
                visible: cell.captureError !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: cell.captureError
                size: 11
                color: Qt.rgba(1, 1, 1, 0.75)
            }
        }
    }

    Rectangle {
        objectName: "nameChip"
        x: 8
        y: 8 + cell.topInset
        width: nameText.implicitWidth + 12
        height: nameText.implicitHeight + 6
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.54)
        visible: cell.cameraName.length > 0
        AppText {
            id: nameText
            anchors.centerIn: parent
            text: cell.cameraName
            size: 11
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }

    Rectangle {
        objectName: "motionChip"
        x: 8
        y: 8 + cell.topInset + (cell.cameraName.length > 0 ? nameText.implicitHeight + 10 : 0)
        width: motionText.implicitWidth + 12
        height: motionText.implicitHeight + 6
        radius: 4
        color: cell.motionColor
        visible: cell.motion
        AppText {
            id: motionText
            anchors.centerIn: parent
            text: "Motion"
            size: 11
            bold: true
            color: "black"
        }
    }

    Loader {
        objectName: "recordingBadge"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        anchors.topMargin: 8 + cell.topInset
        active: cell.recording
        sourceComponent: Rectangle {
            width: badgeRow.implicitWidth + 12
            height: badgeRow.implicitHeight + 6
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.54)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 4
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: "red"
                    SequentialAnimation on opacity {
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 0; duration: 800; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 0; to: 1; duration: 800; easing.type: Easing.InOutQuad }
                    }
                }
                AppText {
                    objectName: "badgeText"
                    text: "REC " + ViewHelpers.formatDuration(CameraNotifier.recordingDurations[cell.cameraId])
                    size: 11
                    bold: true
                    color: "red"
                    font.family: "monospace"
                }
            }
        }
    }

    ContinuousBadge {
        objectName: "continuousBadge"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        cameraId: cell.cameraId
        // The tile's buttons take the same edge while the pointer is over it.
        opacity: hover.hovered && cell.canAct ? 0 : 1
    }

    HoverHandler {
        id: hover
        enabled: cell.interactive
    }

    MouseArea {
        anchors.fill: parent
        enabled: cell.interactive
        pressAndHoldInterval: 500
        property bool dragging: false
        onClicked: cell.tapped()
        onDoubleClicked: cell.doubleTapped()
        onPressAndHold: mouse => {
            if (!cell.draggable)
                return;
            dragging = true;
            cell.dragStarted(Qt.point(mouse.x, mouse.y));
        }
        onPositionChanged: mouse => {
            if (dragging)
                cell.dragMoved(Qt.point(mouse.x, mouse.y));
        }
        onReleased: mouse => {
            if (!dragging)
                return;
            dragging = false;
            cell.dragFinished(Qt.point(mouse.x, mouse.y));
        }
        onCanceled: {
            if (dragging) {
                dragging = false;
                cell.dragFinished(Qt.point(-1, -1));
            }
        }
    }

    component ActionButton: AbstractButton {
        id: action
        property string iconName
        property string tip
        property string shortcut
        property color iconColor: Qt.rgba(1, 1, 1, 0.7)
        implicitWidth: 32
        implicitHeight: 32
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: action.iconName
                size: 18
                color: action.iconColor
            }
        }
        background: Rectangle {
            radius: 6
            color: action.pressed ? Qt.rgba(0.2, 0.2, 0.2, 0.8) : Qt.rgba(0, 0, 0, 0.54)

            FocusRing {
                shown: action.visualFocus
                radius: 8
            }
        }
        AppToolTip {
            shown: action.hovered
            text: action.tip
            shortcut: action.shortcut
        }
    }

    Row {
        objectName: "actionRow"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 6
        visible: hover.hovered && cell.canAct

        ActionButton {
            objectName: "snapshotButton"
            iconName: "photo_camera"
            tip: "Take snapshot (PNG)"
            shortcut: "S"
            onClicked: cell.takeSnapshot()
        }
        ActionButton {
            objectName: "recordButton"
            iconName: cell.recording ? "stop" : "fiber_manual_record"
            tip: cell.recording ? "Stop recording" : "Start recording (MP4)"
            shortcut: "R"
            iconColor: cell.recording ? "red" : Qt.rgba(1, 1, 1, 0.7)
            onClicked: cell.recording ? CameraNotifier.requestStopRecording(cell.cameraId)
                                      : CameraNotifier.requestStartRecording(cell.cameraId)
        }
        ActionButton {
            objectName: "cameraSettingsButton"
            iconName: "settings"
            tip: "Camera settings"
            onClicked: CameraSettings.requestSheet(cell.cameraId)
        }
        ActionButton {
            objectName: "fullViewButton"
            iconName: cell.expanded ? "fullscreen_exit" : "fullscreen"
            tip: "Toggle full view"
            shortcut: cell.expanded ? "Esc" : "Enter"
            onClicked: CameraNotifier.toggleExpanded(cell.cameraId)
        }
    }
}
