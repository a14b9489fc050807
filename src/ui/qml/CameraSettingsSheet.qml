pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// One camera's settings: its name, how its tile turns, mirrors and shapes the picture, how it is
// captured, and whether recordings and snapshots follow the tile. Edits stay in the sheet until Save.
AppDialog {
    id: sheet

    property string cameraId
    property string deviceName
    property bool recording: false
    property bool modePending: false
    // The draft.
    property string chosenName
    property int chosenRotation: 0
    property bool chosenMirrored: false
    property int chosenAspect: 0
    property string chosenMode: "default"
    property bool chosenApply: false
    property string chosenMotion: "off"
    property bool chosenRecordOnMotion: false
    property bool chosenNotifyOnMotion: false
    property var chosenMask: []
    property bool chosenContinuous: false
    property var modes: [{ value: "default", label: "Default (1280x720, 30 fps)" }]
    property bool listingModes: false
    property string savedMode: "default"
    property bool showMask: false

    function openFor(id: string) {
        const current = CameraSettings.settingsFor(id);
        if (current.deviceName === undefined)
            return;
        sheet.cameraId = id;
        sheet.deviceName = current.deviceName;
        sheet.chosenName = current.name;
        nameField.text = current.name;
        sheet.chosenRotation = current.rotation;
        sheet.chosenMirrored = current.mirrored;
        sheet.chosenAspect = current.aspect;
        sheet.chosenMode = current.captureMode;
        sheet.savedMode = current.captureMode;
        sheet.chosenApply = current.applyToRecordings;
        sheet.chosenMotion = current.motion;
        sheet.chosenRecordOnMotion = current.recordOnMotion;
        sheet.chosenNotifyOnMotion = current.notifyOnMotion;
        sheet.chosenMask = current.motionMask;
        sheet.showMask = false;
        sheet.chosenContinuous = current.recordContinuously === true;
        sheet.recording = current.recording;
        sheet.modePending = CameraSettings.isModePending(id);
        sheet.modes = [{ value: "default", label: "Default (1280x720, 30 fps)" }];
        sheet.listingModes = true;
        CameraSettings.requestModes(id);
        sheet.open();
    }

    objectName: "cameraSettingsSheet"
    title: "Camera settings"
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    focus: true

    Connections {
        target: CameraSettings
        function onSheetRequested(id: string) {
            sheet.openFor(id);
        }
        function onModesListed(id: string, list: var) {
            if (id !== sheet.cameraId)
                return;
            const items = list.map(mode => ({ value: mode.key, label: mode.label }));
            // A stored mode the camera no longer lists stays choosable rather than silently changing.
            if (!items.some(item => item.value === sheet.savedMode))
                items.push({ value: sheet.savedMode, label: sheet.savedMode });
            sheet.modes = items;
            sheet.listingModes = false;
        }
        function onPendingChanged() {
            sheet.modePending = CameraSettings.isModePending(sheet.cameraId);
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        // While the mask is drawn the rest of the sheet steps aside, so the picture has room.
        ColumnLayout {
            Layout.fillWidth: true
            visible: !sheet.showMask
            spacing: 8

            SectionTitle {
                text: "Name"
            }
            TextField {
                id: nameField
                objectName: "cameraNameField"
                Layout.fillWidth: true
                placeholderText: sheet.deviceName
                maximumLength: 80
                selectByMouse: true
                onTextEdited: sheet.chosenName = nameField.text
            }

            SectionTitle {
                Layout.topMargin: 4
                text: "Rotation"
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: [0, 90, 180, 270]
                    ToggleChip {
                        required property int modelData
                        objectName: "rotation_" + modelData
                        text: modelData + "°"
                        selected: sheet.chosenRotation === modelData
                        onClicked: sheet.chosenRotation = modelData
                    }
                }
            }

            AppSwitchRow {
                objectName: "mirrorRow"
                Layout.fillWidth: true
                title: "Mirror"
                subtitle: "Flip the picture left to right"
                checked: sheet.chosenMirrored
                onToggled: checked => sheet.chosenMirrored = checked
            }

            SectionTitle {
                Layout.topMargin: 4
                text: "Aspect"
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: ["Follow top bar", "16:9", "4:3", "Fill"]
                    ToggleChip {
                        required property string modelData
                        required property int index
                        objectName: "aspect_" + index
                        text: modelData
                        selected: sheet.chosenAspect === index
                        onClicked: sheet.chosenAspect = index
                    }
                }
            }

            SectionTitle {
                Layout.topMargin: 4
                text: "Capture mode"
            }
            AppDropdown {
                objectName: "captureModeDropdown"
                Layout.fillWidth: true
                items: sheet.modes
                selectedValue: sheet.chosenMode
                onActivated: value => sheet.chosenMode = value
            }
            AppText {
                objectName: "captureModeNote"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                size: 11
                color: Theme.textMuted
                visible: text !== ""
                text: sheet.listingModes ? "Asking the camera for its modes..."
                      : sheet.modePending || (sheet.recording && sheet.chosenMode !== sheet.savedMode)
                        ? "This camera is being recorded: a new capture mode starts when the recording stops."
                        : ""
            }

            AppSwitchRow {
                objectName: "applyToRecordingsRow"
                Layout.fillWidth: true
                title: "Apply to recordings"
                subtitle: "Turn and mirror recordings and snapshots as the tile shows them"
                checked: sheet.chosenApply
                onToggled: checked => sheet.chosenApply = checked
            }
        }

        SectionTitle {
            Layout.topMargin: 4
            text: "Motion"
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [["off", "Off"], ["low", "Low"], ["medium", "Medium"], ["high", "High"]]
                ToggleChip {
                    required property var modelData
                    objectName: "motion_" + modelData[0]
                    text: modelData[1]
                    selected: sheet.chosenMotion === modelData[0]
                    onClicked: sheet.chosenMotion = modelData[0]
                }
            }
            AppTextButton {
                objectName: "motionMaskButton"
                visible: sheet.chosenMotion !== "off"
                text: sheet.showMask ? "Hide mask" : (sheet.chosenMask.length > 0 ? "Mask (" + sheet.chosenMask.length + ")" : "Mask...")
                onClicked: sheet.showMask = !sheet.showMask
            }
        }
        MotionMaskEditor {
            objectName: "motionMaskEditor"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: sheet.showMask && sheet.chosenMotion !== "off"
            cameraId: visible ? sheet.cameraId : ""
            rects: sheet.chosenMask
            onEdited: next => sheet.chosenMask = next
        }
        AppText {
            Layout.fillWidth: true
            visible: sheet.showMask && sheet.chosenMotion !== "off"
            wrapMode: Text.Wrap
            size: 11
            color: Theme.textMuted
            text: "Drag across the picture to ignore motion there; tap a covered part to uncover it."
        }
        AppSwitchRow {
            objectName: "recordOnMotionRow"
            Layout.fillWidth: true
            visible: sheet.chosenMotion !== "off"
            title: "Record on motion"
            subtitle: "A file per motion, from 5 s before it to 10 s after"
            checked: sheet.chosenRecordOnMotion
            onToggled: checked => sheet.chosenRecordOnMotion = checked
        }
        AppSwitchRow {
            objectName: "notifyOnMotionRow"
            Layout.fillWidth: true
            visible: sheet.chosenMotion !== "off"
            title: "Notify on motion"
            subtitle: "A desktop notification when motion starts"
            checked: sheet.chosenNotifyOnMotion
            onToggled: checked => sheet.chosenNotifyOnMotion = checked
        }
        AppSwitchRow {
            objectName: "recordContinuouslyRow"
            Layout.fillWidth: true
            title: "Record continuously"
            subtitle: "Keep recording this camera into files of a set length; the oldest go when the disk fills"
            checked: sheet.chosenContinuous
            onToggled: checked => sheet.chosenContinuous = checked
        }
    }

    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        AppTextButton {
            objectName: "cameraSettingsCancel"
            Layout.bottomMargin: 12
            text: "Cancel"
            onClicked: sheet.close()
        }
        AppTextButton {
            objectName: "cameraSettingsSave"
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: "Save"
            onClicked: {
                CameraSettings.save(sheet.cameraId, {
                    name: sheet.chosenName,
                    rotation: sheet.chosenRotation,
                    mirrored: sheet.chosenMirrored,
                    aspect: sheet.chosenAspect,
                    captureMode: sheet.chosenMode,
                    applyToRecordings: sheet.chosenApply,
                    motion: sheet.chosenMotion,
                    recordOnMotion: sheet.chosenRecordOnMotion,
                    notifyOnMotion: sheet.chosenNotifyOnMotion,
                    motionMask: sheet.chosenMask,
                    recordContinuously: sheet.chosenContinuous
                });
                sheet.close();
            }
        }
    }
}
