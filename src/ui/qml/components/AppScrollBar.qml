import QtQuick
import QtQuick.Controls
import Camloom

// Themed scroll bar: ScrollBar.vertical: AppScrollBar {}
ScrollBar {
    id: control

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Theme.scrollBar.thumb
        opacity: control.policy === ScrollBar.AlwaysOn || control.active ? 1 : 0

        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }

    background: Rectangle {
        color: Theme.scrollBar.track
        opacity: control.policy === ScrollBar.AlwaysOn || control.active ? 1 : 0
    }
}
