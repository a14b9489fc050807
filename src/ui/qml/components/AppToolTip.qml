pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// Use as a child of the control it explains: AppToolTip { shown: parent.hovered; text: "..." }.
// `shortcut`, when set, names the key that does the same, drawn as a key cap after the text.
ToolTip {
    id: control

    property string shortcut
    // Asked for (the pointer rests on the control); it shows only while the control itself is shown: a
    // control hidden under a resting pointer keeps reporting hover, and its tip would stay behind.
    property bool shown: false

    visible: control.shown && control.parent !== null && control.parent.visible

    delay: 500
    padding: 6
    horizontalPadding: 8

    contentItem: Row {
        spacing: 8

        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            size: Theme.toolTip.textSize
            color: Theme.toolTip.foreground
        }
        Rectangle {
            objectName: "shortcutKey"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.shortcut !== ""
            width: key.implicitWidth + 10
            height: key.implicitHeight + 4
            radius: 3
            color: "transparent"
            border.width: 1
            border.color: Theme.toolTip.foreground

            AppText {
                id: key
                anchors.centerIn: parent
                text: control.shortcut
                size: Theme.toolTip.textSize - 1
                bold: true
                color: Theme.toolTip.foreground
            }
        }
    }

    background: Rectangle {
        color: Theme.toolTip.background
        radius: Theme.toolTip.radius
        border.color: Theme.toolTip.border
        border.width: Theme.toolTip.borderWidth
    }
}
