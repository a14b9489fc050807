pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// What the grid shows with no camera on, and the way out: the scan in progress; no ffmpeg, with how to
// install it here; no camera found, with a rescan; or cameras that are all off, with a way to choose
// some in the settings or to switch them all on.
Item {
    id: root

    signal chooseCamerasRequested
    signal addNetworkCameraRequested

    readonly property bool scanning: CameraNotifier.isLoading && CameraNotifier.cameraIds.length === 0
    readonly property string kind: root.scanning ? "scanning"
                                  : CameraNotifier.ffmpegMissing ? "noFFmpeg"
                                  : CameraNotifier.cameraIds.length === 0 ? "noCameras" : "noneActive"

    Column {
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 520)
        spacing: 10

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.scanning
            name: root.kind === "noFFmpeg" || root.kind === "noCameras" ? "videocam_off" : "videocam"
            size: 64
            color: Qt.rgba(1, 1, 1, 0.2)
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.scanning
            running: root.scanning
            implicitWidth: 32
            implicitHeight: 32
            stroke: 3
        }
        AppText {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: ({
                scanning: "Scanning cameras...",
                noFFmpeg: "FFmpeg is not installed",
                noCameras: "No cameras found",
                noneActive: "No cameras active"
            })[root.kind]
            size: 16
            color: Qt.rgba(1, 1, 1, 0.75)
        }
        AppText {
            objectName: "emptyHint"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: ({
                scanning: "",
                noFFmpeg: "Camloom reaches cameras through the ffmpeg program, which was not found.",
                noCameras: "Connect a camera, then press Rescan.",
                noneActive: "Open Settings to select cameras"
            })[root.kind]
            size: 12
            color: Qt.rgba(1, 1, 1, 0.55)
        }
        // Selectable, so the command can be copied.
        TextEdit {
            objectName: "installHint"
            width: parent.width
            visible: root.kind === "noFFmpeg"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            text: ViewHelpers.ffmpegInstallHint() + "\nThen press Rescan."
            color: Qt.rgba(1, 1, 1, 0.75)
            selectionColor: Theme.accent
            selectedTextColor: Theme.onAccent
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textSize(12, Theme.uiScale)
        }

        Flow {
            width: Math.min(parent.width, implicitRowWidth)
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.scanning
            spacing: 8
            readonly property real implicitRowWidth: (root.kind === "noneActive"
                                                      ? chooseButton.implicitWidth + allButton.implicitWidth + 8
                                                      : rescanButton.implicitWidth + addButton.implicitWidth + 8) + 1

            AppButton {
                id: chooseButton
                objectName: "chooseCamerasButton"
                visible: root.kind === "noneActive"
                text: "Choose cameras"
                textSize: 13
                onClicked: root.chooseCamerasRequested()
            }
            AppOutlinedButton {
                id: allButton
                objectName: "showAllCamerasButton"
                visible: root.kind === "noneActive"
                text: "Show all cameras"
                textSize: 13
                onClicked: CameraNotifier.activateAllCameras()
            }
            AppButton {
                id: rescanButton
                objectName: "emptyRescanButton"
                visible: root.kind === "noFFmpeg" || root.kind === "noCameras"
                text: "Rescan"
                textSize: 13
                icon.source: "qrc:/qt/qml/Camloom/resources/icons/refresh.svg"
                onClicked: CameraNotifier.requestLoadDevices()
            }
            // A camera on the network needs nothing plugged in here.
            AppOutlinedButton {
                id: addButton
                objectName: "emptyAddNetworkCamera"
                visible: root.kind === "noFFmpeg" || root.kind === "noCameras"
                text: "Add network camera"
                textSize: 13
                onClicked: root.addNetworkCameraRequested()
            }
        }
    }
}
