pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// A modal dialog on the surface colour, centred in the window. Put actions in `footer`
// (for example a DialogButtonBox or a row of AppTextButtons).
Dialog {
    id: control

    modal: true
    anchors.centerIn: Overlay.overlay
    padding: 24
    topPadding: 16

    header: AppText {
        visible: control.title !== ""
        text: control.title
        role: "titleLarge"
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: Theme.dialog.background
        radius: Theme.dialog.radius
        border.color: Theme.dialog.border
        border.width: Theme.dialog.borderWidth
    }
}
