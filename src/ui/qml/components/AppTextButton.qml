import QtQuick
import Camloom

// Label only, in the accent colour unless a view gives another foreground.
ButtonBase {
    foreground: Theme.accentText
    radius: Theme.textButton.radius
    horizontalPadding: 8
}
