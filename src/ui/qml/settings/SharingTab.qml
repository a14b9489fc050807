import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The Sharing tab: the LAN share switch and, while the share runs, its address as selectable text and
// as a QR code. Everything shown comes from the sharing controller; the tab keeps nothing.
ColumnLayout {
    id: root

    spacing: 12

    SectionTitle {
        text: "LAN Share (MJPEG)"
    }

    AppSwitchRow {
        objectName: "shareSwitchRow"
        Layout.fillWidth: true
        title: "Enable LAN Sharing"
        subtitle: StreamNotifier.isSharing ? "Active on port " + StreamNotifier.port : "Off"
        checked: StreamNotifier.isSharing
        onToggled: StreamNotifier.toggleSharing()
    }

    AppText {
        Layout.fillWidth: true
        text: "The share is plain HTTP, visible to anyone on the same network who has the link."
        size: 11
        color: Theme.textMuted
        wrapMode: Text.WordWrap
    }

    // Built when the share turns on with an address, destroyed when it turns off.
    Loader {
        Layout.fillWidth: true
        active: StreamNotifier.isSharing && StreamNotifier.url !== ""
        visible: active

        sourceComponent: Rectangle {
            objectName: "shareAddressBox"
            implicitHeight: content.implicitHeight + 24
            color: Theme.background
            border.width: 1
            border.color: Theme.border
            radius: 8

            ColumnLayout {
                id: content

                anchors.fill: parent
                anchors.margins: 12
                spacing: 12

                TextEdit {
                    id: address

                    objectName: "shareAddress"
                    Layout.fillWidth: true
                    text: StreamNotifier.url
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.accent
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.background
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.textSize(12, Theme.uiScale)

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        cursorShape: Qt.IBeamCursor
                        onClicked: mouse => addressMenu.popup(mouse.x, mouse.y)
                    }

                    Menu {
                        id: addressMenu

                        MenuItem {
                            text: "Copy"
                            enabled: address.selectedText !== ""
                            onTriggered: address.copy()
                        }
                        MenuItem {
                            text: "Select All"
                            onTriggered: address.selectAll()
                        }
                    }
                }

                QrCode {
                    objectName: "shareQrCode"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 150
                    Layout.preferredHeight: 150
                    text: StreamNotifier.url
                    margin: 10
                }

                AppOutlinedButton {
                    objectName: "resetShareLink"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Reset link"
                    onClicked: StreamNotifier.resetLink()
                }
            }
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Port"
    }

    AppText {
        text: "Default: 7373"
        size: 11
        color: Theme.textMuted
    }
}
