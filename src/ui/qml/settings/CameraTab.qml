pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The Camera tab: the devices with their on/off boxes (or the scan in progress), rescan, the grid layout,
// the recordings folder and the resolution presets.
ColumnLayout {
    id: root

    spacing: 8

    SectionTitle {
        text: "Cameras"
    }

    RowLayout {
        objectName: "scanningRow"
        visible: CameraNotifier.isLoading
        spacing: 8

        Spinner {
            objectName: "scanningIndicator"
            running: CameraNotifier.isLoading
        }
        AppText {
            text: "Scanning cameras..."
            size: 12
            color: Theme.textMuted
        }
    }

    AppText {
        objectName: "noCamerasText"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: !CameraNotifier.isLoading && deviceRows.count === 0
        text: "No cameras detected"
        color: Theme.textMuted
    }

    Repeater {
        id: deviceRows
        model: CameraNotifier.devices

        delegate: AbstractButton {
            id: row

            required property string deviceId
            required property string name
            required property string deviceName
            required property bool isFFmpegDevice
            required property bool active
            required property string subtitle

            // What stands for no camera at all (no ffmpeg, nothing found) is a note, not a camera to tick.
            readonly property bool placeholder: !row.isFFmpegDevice

            objectName: "deviceRow_" + deviceId
            visible: !CameraNotifier.isLoading
            Layout.fillWidth: true
            implicitHeight: Math.max(36, labels.implicitHeight + 8)
            focusPolicy: row.placeholder ? Qt.NoFocus : Qt.StrongFocus
            hoverEnabled: !row.placeholder
            // Any press asks the controller to toggle; the box shows only what the state says.
            onClicked: if (!row.placeholder) CameraNotifier.toggleCamera(row.deviceId)

            contentItem: RowLayout {
                spacing: 12

                Rectangle {
                    objectName: "deviceCheck_" + row.deviceId
                    visible: !row.placeholder
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 2
                    color: row.active ? Theme.accentMark : "transparent"
                    border.width: row.active ? 0 : 2
                    border.color: Theme.textMuted

                    AppIcon {
                        anchors.centerIn: parent
                        visible: row.active
                        name: "check"
                        size: 16
                        color: Theme.readableOn(Theme.accentMark)
                    }
                }
                ColumnLayout {
                    id: labels
                    Layout.fillWidth: true
                    spacing: 0

                    AppText {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        size: 13
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        visible: text.length > 0
                        // A camera given a name of its own says which device it is; without ffmpeg, how
                        // to get it.
                        text: row.deviceId === "placeholder_no_ffmpeg" ? ViewHelpers.ffmpegInstallHint()
                              : row.name !== row.deviceName ? row.deviceName : row.subtitle
                        textFormat: Text.PlainText
                        size: 10
                        color: Theme.textMuted
                    }
                }
                AbstractButton {
                    id: gear
                    objectName: "deviceSettings_" + row.deviceId
                    visible: row.isFFmpegDevice
                    implicitWidth: 28
                    implicitHeight: 28
                    onClicked: CameraSettings.requestSheet(row.deviceId)
                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            name: "settings"
                            size: 16
                            color: Theme.textMuted
                        }
                    }
                    background: Rectangle {
                        radius: 4
                        color: gear.hovered ? Theme.withAlpha(Theme.text, 0.08) : "transparent"
                        FocusRing {
                            shown: gear.visualFocus
                        }
                    }
                    AppToolTip {
                        shown: gear.hovered
                        text: "Camera settings"
                    }
                }
            }
            background: Rectangle {
                radius: 4
                color: row.hovered ? Theme.withAlpha(Theme.text, 0.05) : "transparent"

                FocusRing {
                    shown: row.visualFocus
                }
            }
        }
    }

    AppTextButton {
        objectName: "rescanButton"
        text: "Rescan"
        foreground: Theme.text
        icon.source: "qrc:/qt/qml/Camloom/resources/icons/refresh.svg"
        icon.width: 14
        icon.height: 14
        onClicked: CameraNotifier.requestLoadDevices()
    }

    NetworkCameraList {
        Layout.fillWidth: true
    }

    AppSwitchRow {
        objectName: "rememberCamerasRow"
        Layout.fillWidth: true
        title: "Remember cameras"
        subtitle: "Restore the grid at start"
        checked: CameraMemory.enabled
        onToggled: checked => CameraMemory.enabled = checked
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Grid Layout"
    }

    Flow {
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: [
                { label: "Auto", layout: CameraState.Auto },
                { label: "1x1", layout: CameraState.Grid1x1 },
                { label: "2x2", layout: CameraState.Grid2x2 },
                { label: "3x3", layout: CameraState.Grid3x3 },
                { label: "4x4", layout: CameraState.Grid4x4 }
            ]

            ToggleChip {
                required property var modelData

                objectName: "gridButton_" + modelData.label
                text: modelData.label
                textSize: 12
                // One state with the Display tab's column slider: a count chosen there marks its layout.
                selected: SettingsPanel.columnsPositionFor(CameraNotifier.gridLayout, ViewerNotifier.gridColumns)
                          === SettingsPanel.columnsPositionFor(modelData.layout, null)
                onClicked: SettingsPanel.chooseGridLayout(modelData.layout)
            }
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Recordings"
    }

    // The folder on one line, shortened in the middle (the full path in the tooltip); pressing it opens
    // a folder chooser.
    AbstractButton {
        id: folderButton
        objectName: "recordingsFolderButton"
        Layout.fillWidth: true
        implicitHeight: Math.max(28, folderRow.implicitHeight + 6)
        onClicked: SettingsPanel.chooseRecordingsFolder()
        contentItem: RowLayout {
            id: folderRow
            spacing: 6
            AppText {
                objectName: "recordingsFolder"
                Layout.fillWidth: true
                text: CameraNotifier.recordingDirectory !== "" ? CameraNotifier.recordingDirectory : "Not configured"
                size: 11
                color: Theme.textMuted
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            AppIcon {
                name: "folder_open"
                size: 16
                color: Theme.text
            }
        }
        background: Rectangle {
            radius: 4
            color: folderButton.hovered ? Theme.withAlpha(Theme.text, 0.05) : "transparent"
            FocusRing {
                shown: folderButton.visualFocus
            }
        }
        AppToolTip {
            shown: folderButton.hovered
            text: CameraNotifier.recordingDirectory + "\nClick to choose another folder"
        }
    }
    AppText {
        objectName: "recordingsFolderProblem"
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.Wrap
        text: CameraNotifier.recordingFolderProblem
        size: 11
        color: Theme.dangerText
    }

    AppText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Snapshots and recordings save here."
        size: 10
        color: Theme.textMuted
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Resolution Presets"
    }
    AppText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "The size of cameras without a capture mode of their own."
        size: 10
        color: Theme.textMuted
    }

    Flow {
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: SettingsPanel.resolutionPresetNames

            // The size cameras without a mode of their own are asked for; the chosen one again clears it.
            ToggleChip {
                required property string modelData

                objectName: "preset_" + modelData
                text: modelData
                textSize: 12
                selected: PresetChoice.name === modelData
                onClicked: PresetChoice.choose(modelData)
            }
        }
    }
}
