pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// A drop-down over items [{ value, label }]. Shows the label of `selectedValue` (nothing when no item has
// it) and reports a pick through activated(value); the shown choice follows `selectedValue` only.
Item {
    id: root

    property var items: []
    property var selectedValue

    signal activated(var value)

    function indexOfSelected(): int {
        return root.items.findIndex(item => item.value === root.selectedValue);
    }

    implicitWidth: 200
    implicitHeight: combo.implicitHeight

    ComboBox {
        id: combo

        anchors.fill: parent
        model: root.items
        textRole: "label"
        valueRole: "value"
        currentIndex: root.indexOfSelected()
        onActivated: index => {
            root.activated(root.items[index].value);
            combo.currentIndex = Qt.binding(() => root.indexOfSelected());
        }

        contentItem: AppText {
            leftPadding: 12
            rightPadding: combo.indicator.width + 4
            verticalAlignment: Text.AlignVCenter
            text: combo.currentIndex >= 0 ? combo.displayText : ""
            size: 13
            // A long label at a large scale wraps, and the box grows with it rather than let it spill.
            wrapMode: Text.Wrap
        }

        background: Rectangle {
            implicitHeight: Math.max(40, combo.contentItem.implicitHeight + 16)
            radius: Theme.input.radius
            color: Theme.input.fill
            border.color: combo.visualFocus || combo.popup.visible ? Theme.input.focusBorder : Theme.input.border
            border.width: combo.visualFocus || combo.popup.visible ? Theme.input.focusBorderWidth
                                                                   : Theme.input.borderWidth

            FocusRing {
                shown: combo.visualFocus
                radius: Theme.input.radius + 2
            }
        }

        delegate: ItemDelegate {
            id: entry

            required property var modelData
            required property int index

            width: combo.width
            highlighted: combo.highlightedIndex === entry.index
            contentItem: AppText {
                text: entry.modelData.label
                size: 13
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: entry.highlighted ? Theme.withAlpha(Theme.accent, 0.12) : "transparent"
            }
        }

        popup.background: Rectangle {
            color: Theme.surface
            radius: 4
            border.color: Theme.border
            border.width: 1
        }
    }
}
