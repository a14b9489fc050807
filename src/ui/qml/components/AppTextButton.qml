import QtQuick
import Camloom

// Label only, in the accent colour unless a view gives another foreground.
ButtonBase {
    foreground: Theme.textButton.foreground
    radius: Theme.textButton.radius
    horizontalPadding: 8
}
