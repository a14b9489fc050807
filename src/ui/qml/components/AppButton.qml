import QtQuick
import Camloom

// Filled button: accent background, black label on the dark look and white on the light one.
ButtonBase {
    fill: Theme.elevatedButton.background
    foreground: Theme.onAccent
    radius: Theme.elevatedButton.radius
}
