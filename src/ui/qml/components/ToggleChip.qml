pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// A small toggle button (grid layout, aspect and variant choices). Selected: accent outline, accent fill
// at 20 %, bold accent label (each the text colour where the accent would not stand out). Unselected: outline in the border colour (none when `outlined` is false),
// no fill, label in the muted colour. It grows with its label.
AbstractButton {
    id: control

    property bool selected: false
    property bool outlined: true
    property real textSize: 12

    horizontalPadding: 12
    verticalPadding: 6

    contentItem: AppText {
        text: control.text
        size: control.textSize
        bold: control.selected
        color: control.selected ? Theme.selectedText : Theme.mutedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: 6
        color: control.selected ? Theme.withAlpha(Theme.accent, 0.2) : "transparent"
        border.width: control.selected || control.outlined ? 1 : 0
        border.color: control.selected ? Theme.accentMark : Theme.border

        FocusRing {
            shown: control.visualFocus
            radius: 8
        }
    }
}
