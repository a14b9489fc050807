pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// A compact row: title and optional subtitle at the start, a switch at the end. The switch shows
// `checked` and reports presses through toggled(); it moves only when the view's state does. Long
// labels wrap, so the switch stays beside them inside the row's width.
Item {
    id: root

    property string title
    property string subtitle
    property bool checked: false

    signal toggled(bool checked)

    // A row that cannot be changed now looks it.
    opacity: root.enabled ? 1 : 0.5

    implicitWidth: Math.max(titleText.implicitWidth, subtitleText.implicitWidth) + 12 + toggle.implicitWidth
    implicitHeight: Math.max(40, Math.max(labels.implicitHeight, toggle.implicitHeight) + 8)

    Column {
        id: labels

        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        AppText {
            id: titleText
            width: labels.width
            text: root.title
            size: 13
            wrapMode: Text.Wrap
        }
        AppText {
            id: subtitleText
            width: labels.width
            visible: root.subtitle !== ""
            text: root.subtitle
            size: 11
            color: Theme.textMuted
            wrapMode: Text.Wrap
        }
    }

    Switch {
        id: toggle

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: root.checked
        padding: 0
        onToggled: {
            root.toggled(toggle.checked);
            // Show the state again, whatever the press did: it changes only when the controller says so.
            toggle.checked = Qt.binding(() => root.checked);
        }

        indicator: Rectangle {
            implicitWidth: 36
            implicitHeight: 20
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: height / 2
            color: toggle.checked ? Theme.accentMark : "transparent"
            border.width: toggle.checked ? 0 : 2
            border.color: Theme.textMuted

            Rectangle {
                width: toggle.checked ? 14 : 10
                height: width
                radius: width / 2
                x: toggle.checked ? parent.width - width - 3 : 5
                anchors.verticalCenter: parent.verticalCenter
                color: toggle.checked ? Theme.readableOn(Theme.accentMark) : Theme.textMuted
                Behavior on x {
                    NumberAnimation { duration: 120 }
                }
            }

            FocusRing {
                shown: toggle.visualFocus
                radius: height / 2
            }
        }
    }
}
