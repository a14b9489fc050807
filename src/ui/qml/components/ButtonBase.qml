pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Camloom

// The shape shared by AppButton, AppOutlinedButton and AppTextButton; only the colours differ. The label
// grows with the UI scale and wraps when the button is given less width than it asks for.
Button {
    id: control

    property real textSize: 14
    property color foreground: Theme.text
    property color fill: "transparent"
    property color outline: "transparent"
    property int outlineWidth: 0
    property int radius: 6

    horizontalPadding: 16
    verticalPadding: 8
    spacing: 6
    icon.width: 14
    icon.height: 14
    icon.color: control.foreground
    opacity: enabled ? 1 : 0.38

    contentItem: Item {
        readonly property bool hasIcon: control.icon.source.toString() !== ""
        readonly property real labelX: hasIcon ? control.icon.width + control.spacing : 0

        implicitWidth: labelX + label.implicitWidth
        implicitHeight: Math.max(hasIcon ? control.icon.height : 0, label.implicitHeight)

        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.hasIcon
            source: control.icon.source
            sourceSize.width: control.icon.width
            sourceSize.height: control.icon.height
            color: control.icon.color
        }
        AppText {
            id: label
            x: parent.labelX
            width: Math.max(0, parent.width - parent.labelX)
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            size: control.textSize
            weight: Font.Medium
            color: control.foreground
            wrapMode: Text.Wrap
        }
    }

    background: Rectangle {
        implicitHeight: 32
        radius: control.radius
        color: control.fill
        border.color: control.outline
        border.width: control.outlineWidth

        // Hover and press wash in the foreground colour, as Material does.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
        }

        FocusRing {
            shown: control.visualFocus
            radius: control.radius + 2
        }
    }
}
