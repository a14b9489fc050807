import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The Sharing tab: the LAN share switch and, while the share runs, its address as selectable text and
// as a QR code. Everything shown comes from the sharing controller; the tab keeps nothing.
ColumnLayout {
    id: root

    function applyPort() {
        portProblem.text = StreamNotifier.choosePort(parseInt(portField.text) || 0);
    }

    function copyLink() {
        ViewHelpers.copyToClipboard(StreamNotifier.url);
        SnackBarController.show("Link copied", 2000);
    }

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

    // Why the share did not start, right under the switch that did not move.
    RowLayout {
        Layout.fillWidth: true
        visible: !StreamNotifier.isSharing && StreamNotifier.error !== ""
        spacing: 6

        AppIcon {
            Layout.alignment: Qt.AlignTop
            name: "error"
            size: 16
            color: Theme.dangerText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            AppText {
                objectName: "shareError"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: StreamNotifier.error
                size: 12
                color: Theme.dangerText
            }
            // The way out: another port, in the field below.
            AppTextButton {
                objectName: "shareChangePort"
                text: "Change port"
                onClicked: {
                    portField.forceActiveFocus(Qt.TabFocusReason);
                    portField.selectAll();
                }
            }
        }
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

                AppText {
                    objectName: "sharedCamera"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: StreamNotifier.sharedCameraName !== ""
                          ? "Shows: " + StreamNotifier.sharedCameraName
                          : "No camera is on: the share shows nothing until one is."
                    size: 12
                    color: Theme.text
                }

                TextEdit {
                    id: address

                    objectName: "shareAddress"
                    Layout.fillWidth: true
                    text: StreamNotifier.url
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.accentText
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

                    AppMenu {
                        id: addressMenu
                        objectName: "addressMenu"

                        // Without a selection it copies the whole link.
                        MenuItem {
                            text: "Copy"
                            onTriggered: {
                                if (address.selectedText !== "")
                                    address.copy();
                                else
                                    root.copyLink();
                            }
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

                Flow {
                    Layout.fillWidth: true
                    spacing: 8

                    AppButton {
                        objectName: "copyShareLink"
                        text: "Copy link"
                        icon.source: "qrc:/qt/qml/Camloom/resources/icons/content_copy.svg"
                        onClicked: root.copyLink()
                    }
                    AppOutlinedButton {
                        objectName: "resetShareLink"
                        text: "Reset link"
                        onClicked: StreamNotifier.resetLink()
                    }
                }
            }
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Port"
    }

    AppText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Default: 7373"
        size: 11
        color: Theme.textMuted
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        TextField {
            id: portField
            objectName: "sharePortField"
            Layout.preferredWidth: 110
            text: StreamNotifier.chosenPort
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator { bottom: 0; top: 65535 }
            onAccepted: root.applyPort()
            onTextEdited: portProblem.text = ""

            FocusRing {
                shown: portField.activeFocus && portField.focusReason !== Qt.MouseFocusReason
            }
        }
        AppButton {
            id: portApply
            objectName: "sharePortApply"
            text: "Use port"
            onClicked: root.applyPort()
        }
    }
    AppText {
        id: portProblem
        objectName: "sharePortProblem"
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.Wrap
        size: 11
        color: Theme.dangerText
    }
    AppText {
        objectName: "sharePortInUse"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: StreamNotifier.isSharing
        text: "In use: " + StreamNotifier.port
        size: 11
        color: Theme.text
    }
}
