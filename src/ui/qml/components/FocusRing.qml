import QtQuick
import Camloom

// The keyboard focus mark: a 2-px ring around its parent, shown while a control has focus from the
// keyboard (a click does not show it). Its colour stands out by 3:1 from the surface and the window in
// every theme. Put it in the control's background: FocusRing { shown: control.visualFocus }.
Rectangle {
    property bool shown: false
    // Distance outside the parent's edge; negative values draw it inside (for clipped strips).
    property real gap: 2

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -gap - border.width
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
    z: 100
}
