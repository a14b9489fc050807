pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// Use as a child of the control it explains: AppToolTip { visible: parent.hovered; text: "..." }.
ToolTip {
    id: control

    delay: 500
    padding: 6
    horizontalPadding: 8

    contentItem: AppText {
        text: control.text
        size: Theme.toolTip.textSize
        color: Theme.toolTip.foreground
    }

    background: Rectangle {
        color: Theme.toolTip.background
        radius: Theme.toolTip.radius
        border.color: Theme.toolTip.border
        border.width: Theme.toolTip.borderWidth
    }
}
