pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Camloom

ApplicationWindow {
    id: root

    title: "Camloom"
    width: 1200
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true

    // Appearance: everything follows the Theme singleton (which follows ThemeNotifier). Controls inherit
    // the font; the pixel size covers stray control texts, AppText sizes the rest.
    color: Theme.background
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize(14, Theme.uiScale)
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.accent
    Material.background: Theme.background
    Material.foreground: Theme.text

    // A control that had the keyboard focus and went away (a snack bar's button, the closed panel's) leaves
    // it nowhere: the screen takes it back, so its keys go on working.
    onActiveFocusItemChanged: {
        if (!root.activeFocusItem || root.activeFocusItem === root.contentItem)
            viewer.forceActiveFocus();
    }

    ViewerScreen {
        id: viewer
        objectName: "viewerScreen"
        anchors.fill: parent
        focus: true
    }

    // What became of snapshots and recordings, in the snack bar.
    CameraMessages {
        onChooseFolderRequested: recordingsFolderDialog.open()
    }

    // The recordings folder, chosen from the Camera tab or from a message that it cannot be written.
    FolderDialog {
        id: recordingsFolderDialog
        objectName: "recordingsFolderDialog"
        title: "Folder for recordings and snapshots"
        currentFolder: CameraNotifier.recordingDirectory !== "" ? ViewHelpers.fileUrl(CameraNotifier.recordingDirectory) : ""
        onAccepted: SettingsPanel.takeRecordingsFolder(recordingsFolderDialog.selectedFolder)
    }
    Connections {
        target: SettingsPanel
        function onRecordingsFolderChooserRequested() {
            recordingsFolderDialog.open();
        }
    }

    // Opened from a tile's gear and from the Camera tab.
    CameraSettingsSheet {}

    // Opened from the top bar.
    EventsSheet {}
    // Opened from the Recordings tab.
    LibrarySheet {}

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
        anchors.fill: parent
        // Keys its buttons do not take (after a click on one) still reach the screen.
        Keys.forwardTo: [viewer]
    }
}
