pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The dialog of a manual update check that found a newer version. Its colours are fixed: it looks the
// same in every theme. Every text the server sent is shown as plain text.
Dialog {
    id: dialog

    required property int dialogId
    required property string latestVersion
    required property string currentVersion
    required property string releaseNotes

    signal laterPressed
    signal downloadPressed

    modal: true
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    padding: 24
    topPadding: 8

    background: Rectangle {
        color: "#1E1E2E"
        radius: 12
    }

    header: RowLayout {
        spacing: 12

        Item {
            implicitWidth: 24 + 24
            implicitHeight: 24 + 24
            AppIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "system_update"
                size: 24
                color: "#58A6FF"
            }
        }
        AppText {
            Layout.fillWidth: true
            text: "Update Available"
            size: 16
            color: "#FFFFFF"
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        AppText {
            objectName: "updateLatest"
            Layout.fillWidth: true
            text: "Camloom v" + dialog.latestVersion
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            size: 18
            bold: true
            color: "#58A6FF"
        }
        AppText {
            objectName: "updateCurrent"
            Layout.fillWidth: true
            text: "Current: v" + dialog.currentVersion
            textFormat: Text.PlainText
            size: 13
            color: "#8B949E"
        }
        Rectangle {
            objectName: "updateNotesBox"
            visible: dialog.releaseNotes !== ""
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.maximumHeight: 240
            implicitHeight: notesView.contentHeight + 24
            color: "#161B22"
            radius: 8

            Flickable {
                id: notesView
                anchors.fill: parent
                anchors.margins: 12
                contentHeight: notes.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                AppText {
                    id: notes
                    objectName: "updateNotes"
                    width: notesView.width
                    text: dialog.releaseNotes
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    size: 12
                    color: "#8B949E"
                }
            }
        }
    }

    footer: Item {
        implicitHeight: actions.implicitHeight + 24

        RowLayout {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 8

            AppTextButton {
                objectName: "updateLater"
                text: "Later"
                foreground: "#8B949E"
                onClicked: dialog.laterPressed()
            }
            ButtonBase {
                objectName: "updateDownload"
                text: "Download"
                fill: "#58A6FF"
                foreground: "#000000"
                radius: 6
                icon.source: "qrc:/qt/qml/Camloom/resources/icons/download.svg"
                icon.width: 16
                icon.height: 16
                onClicked: dialog.downloadPressed()
            }
        }
    }
}
