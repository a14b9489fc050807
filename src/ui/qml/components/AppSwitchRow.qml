pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// A compact row: title and optional subtitle at the start, a switch at the end. The switch shows
// `checked` and reports presses through toggled(); it moves only when the view's state does.
Item {
    id: root

    property string title
    property string subtitle
    property bool checked: false

    signal toggled(bool checked)

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(40, row.implicitHeight + 8)

    RowLayout {
        id: row

        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            AppText {
                Layout.fillWidth: true
                text: root.title
                size: 13
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
                size: 11
                color: Theme.textMuted
                elide: Text.ElideRight
            }
        }

        Switch {
            id: toggle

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
                color: toggle.checked ? Theme.accent : "transparent"
                border.width: toggle.checked ? 0 : 2
                border.color: Theme.textMuted

                Rectangle {
                    width: toggle.checked ? 14 : 10
                    height: width
                    radius: width / 2
                    x: toggle.checked ? parent.width - width - 3 : 5
                    anchors.verticalCenter: parent.verticalCenter
                    color: toggle.checked ? Theme.onPrimary : Theme.textMuted
                    Behavior on x {
                        NumberAnimation { duration: 120 }
                    }
                }
            }
        }
    }
}
