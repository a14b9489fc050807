pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The network cameras in the Camera tab: each with its address (secrets shown as ***), to edit or remove,
// and a form to add one or change one, with a test of the connection. The checks and the saving are the
// controller's; this only shows what it answers.
ColumnLayout {
    id: root

    // "" while the form is closed, "new" for a camera being added, else the id of the one being edited.
    property string editing: ""
    // The camera whose removal waits for a second press.
    property string confirmingRemoval: ""
    property string problem: ""
    property string testResult: ""
    property bool testOk: false

    function openForm(id: string) {
        root.editing = id;
        root.problem = "";
        root.testResult = "";
        nameField.text = id === "new" ? "" : NetworkCameras.nameOf(id);
        addressField.text = id === "new" ? "" : NetworkCameras.addressOf(id);
        smallField.text = id === "new" ? "" : NetworkCameras.smallAddressOf(id);
        nameField.forceActiveFocus();
    }

    function save() {
        const answer = root.editing === "new"
                ? NetworkCameras.add(nameField.text, addressField.text, smallField.text)
                : NetworkCameras.update(root.editing, nameField.text, addressField.text, smallField.text);
        if (answer.length > 0) {
            root.problem = answer;
            return;
        }
        root.closeForm();
    }

    // The fields let go of what was typed: a password stays in no hidden field.
    function closeForm() {
        root.editing = "";
        nameField.clear();
        addressField.clear();
        smallField.clear();
        root.testResult = "";
    }

    spacing: 8

    // "Add network camera" on the empty grid.
    Connections {
        target: SettingsPanel
        function onAddNetworkCameraRequested() {
            root.openForm("new");
        }
    }

    Connections {
        target: NetworkCameras
        function onTestFinished(address: string, ok: bool, result: string) {
            if (address !== addressField.text)
                return;
            root.testOk = ok;
            root.testResult = result;
        }
        function onSaveFailed(reason: string) {
            SnackBarController.show("The network camera could not be saved: " + reason, 8000);
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Network cameras"
    }

    Repeater {
        model: NetworkCameras.cameras

        delegate: RowLayout {
            id: entry

            required property string cameraId
            required property string name
            required property string address
            required property string subtitle

            objectName: "networkCamera_" + entry.cameraId
            Layout.fillWidth: true
            spacing: 4

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                AppText {
                    Layout.fillWidth: true
                    text: entry.name
                    size: 13
                    color: Theme.text
                    elide: Text.ElideRight
                }
                // The kind wraps rather than shrink; the address may be long and is shortened in the middle.
                AppText {
                    objectName: "networkCameraKind"
                    Layout.fillWidth: true
                    text: entry.subtitle
                    size: 10
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "networkCameraAddress"
                    Layout.fillWidth: true
                    text: entry.address
                    size: 10
                    color: Theme.textMuted
                    elide: Text.ElideMiddle
                }
                AppText {
                    objectName: "removeQuestion"
                    Layout.fillWidth: true
                    visible: root.confirmingRemoval === entry.cameraId
                    text: "Remove " + entry.name + "?"
                    size: 11
                    color: Theme.dangerText
                    wrapMode: Text.Wrap
                }
            }
            AppTextButton {
                objectName: "editNetworkCamera"
                visible: root.confirmingRemoval !== entry.cameraId
                text: "Edit"
                textSize: 12
                onClicked: root.openForm(entry.cameraId)
            }
            // Removing asks once more: the address, password included, would be gone.
            AppTextButton {
                objectName: "removeNetworkCamera"
                text: "Remove"
                textSize: 12
                foreground: root.confirmingRemoval === entry.cameraId ? Theme.dangerText : Theme.mutedText
                onClicked: {
                    if (root.confirmingRemoval !== entry.cameraId) {
                        root.confirmingRemoval = entry.cameraId;
                        return;
                    }
                    root.confirmingRemoval = "";
                    if (root.editing === entry.cameraId)
                        root.closeForm();
                    NetworkCameras.remove(entry.cameraId);
                }
            }
            AppTextButton {
                objectName: "keepNetworkCamera"
                visible: root.confirmingRemoval === entry.cameraId
                text: "Keep"
                textSize: 12
                onClicked: root.confirmingRemoval = ""
            }
        }
    }

    AppTextButton {
        objectName: "addNetworkCameraButton"
        visible: root.editing === ""
        text: "Add network camera"
        foreground: Theme.text
        onClicked: root.openForm("new")
    }

    ColumnLayout {
        objectName: "networkCameraForm"
        visible: root.editing !== ""
        Layout.fillWidth: true
        spacing: 6

        AppText {
            text: root.editing === "new" ? "Add network camera" : "Edit network camera"
            size: 12
            weight: Font.DemiBold
            color: Theme.text
        }
        // Labels, not placeholder texts: a placeholder guesses its text format.
        AppText {
            text: "Name"
            size: 11
            color: Theme.textMuted
        }
        TextField {
            id: nameField
            objectName: "networkCameraName"
            Layout.fillWidth: true
            onTextEdited: root.problem = ""
        }
        AppText {
            text: "Address: rtsp://, http:// or a Camloom share link"
            size: 11
            color: Theme.textMuted
        }
        TextField {
            id: addressField
            objectName: "networkCameraAddress"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            onTextEdited: {
                root.problem = "";
                root.testResult = "";
            }
        }
        AppText {
            text: "Small stream for grid tiles (optional)"
            size: 11
            color: Theme.textMuted
        }
        TextField {
            id: smallField
            objectName: "networkCameraSmallAddress"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            onTextEdited: root.problem = ""
        }
        AppText {
            objectName: "networkCameraProblem"
            Layout.fillWidth: true
            visible: root.problem.length > 0
            text: root.problem
            size: 11
            color: Theme.error
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "networkCameraTestResult"
            Layout.fillWidth: true
            visible: root.testResult.length > 0 || NetworkCameras.testing
            text: NetworkCameras.testing ? "Testing..." : root.testResult
            size: 11
            color: root.testOk ? Theme.text : Theme.error
            wrapMode: Text.Wrap
        }
        RowLayout {
            spacing: 8

            AppOutlinedButton {
                objectName: "testNetworkCamera"
                text: "Test"
                textSize: 12
                enabled: !NetworkCameras.testing
                onClicked: {
                    const problem = NetworkCameras.checkAddress(addressField.text);
                    if (problem.length > 0 && root.editing === "new") {
                        root.problem = problem;
                        return;
                    }
                    root.testResult = "";
                    NetworkCameras.test(addressField.text, root.editing === "new" ? "" : root.editing);
                }
            }
            AppButton {
                objectName: "saveNetworkCamera"
                text: "Save"
                textSize: 12
                onClicked: root.save()
            }
            AppTextButton {
                objectName: "cancelNetworkCamera"
                text: "Cancel"
                textSize: 12
                onClicked: root.closeForm()
            }
        }
    }
}
