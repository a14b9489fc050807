import QtQuick
import Camloom

// Accent label inside a thin outline in the border colour.
ButtonBase {
    foreground: Theme.outlinedButton.foreground
    outline: Theme.outlinedButton.border
    outlineWidth: Theme.outlinedButton.borderWidth
    radius: Theme.outlinedButton.radius
}
