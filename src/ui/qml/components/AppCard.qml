import QtQuick
import QtQuick.Controls
import Camloom

// A surface panel with a thin outline; children go inside the padding.
Pane {
    padding: 12

    background: Rectangle {
        color: Theme.card.background
        radius: Theme.card.radius
        border.color: Theme.card.border
        border.width: Theme.card.borderWidth
    }
}
