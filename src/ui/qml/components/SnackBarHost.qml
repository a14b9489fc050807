pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// Shows the messages of SnackBarController at the bottom centre, one at a time, newest replacing older.
Item {
    id: host

    property string text
    property string actionText
    property int token: 0
    property bool persistent: false
    readonly property bool showing: bar.opacity > 0 && host.text.length > 0

    function dismiss() {
        hideTimer.stop();
        bar.shown = false;
    }

    Connections {
        target: SnackBarController
        function onRequested(text: string, durationMs: int, actionText: string, persistent: bool, token: int) {
            host.text = text;
            host.actionText = actionText;
            host.persistent = persistent;
            host.token = token;
            bar.shown = true;
            hideTimer.interval = durationMs;
            hideTimer.restart();
        }
    }

    Timer {
        id: hideTimer
        onTriggered: if (!host.persistent) bar.shown = false
    }

    Rectangle {
        id: bar
        objectName: "snackBar"

        property bool shown: false

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(host.width - 32, row.implicitWidth + 32)
        height: row.implicitHeight + 20
        radius: 4
        color: Theme.snackBackground
        opacity: bar.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 16

            AppText {
                objectName: "snackBarText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, host.width - 160)
                elide: Text.ElideMiddle
                text: host.text
                size: 14
                color: Theme.snackText
            }

            AppTextButton {
                objectName: "snackBarAction"
                anchors.verticalCenter: parent.verticalCenter
                visible: host.actionText.length > 0
                text: host.actionText
                foreground: Theme.snackAction
                onClicked: {
                    SnackBarController.triggerAction(host.token);
                    host.dismiss();
                }
            }

            AppTextButton {
                visible: host.persistent
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                foreground: Theme.snackText
                onClicked: host.dismiss()
            }
        }
    }
}
