pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// A context menu on a plain themed panel. Material's own menu draws its panel through a shader effect for
// the shadow, which Qt Quick's software renderer cannot run: there the menu did not show at all.
Menu {
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: Theme.surface
        radius: 4
        border.color: Theme.border
        border.width: 1
    }
}
