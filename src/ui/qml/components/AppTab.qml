pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// One text tab of a tab strip: bold accent label over an accent line when selected; muted label over
// a transparent line otherwise, so the strip keeps its height. It is at least 36 high and grows with
// its label.
AbstractButton {
    id: control

    property bool selected: false
    property real textSize: 12

    horizontalPadding: 12

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: Math.max(36, label.implicitHeight + 12)

        AppText {
            id: label

            anchors.centerIn: parent
            text: control.text
            size: control.textSize
            bold: control.selected
            color: control.selected ? Theme.accentText : Theme.mutedText
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: control.selected ? Theme.accentMark : "transparent"
        }
    }

    // Inside the tab: the strip clips whatever lies outside it.
    background: Item {
        FocusRing {
            shown: control.visualFocus
            gap: -2
            radius: 4
        }
    }
}
