pragma ComponentBehavior: Bound
import QtQuick
import Camloom

// Every text of the interface goes through here: sizes are given in points, which map 1:1 to logical
// pixels and are multiplied by the UI scale. Pixel sizes keep the platform's own point-to-pixel scaling
// out, so the UI scale replaces it rather than compounding with it. Nothing else is scaled.
// Plain text by default: much of what shows here comes from outside (device names, paths, update answers,
// log lines), and a guessed format would take its markup as markup, images from the network included.
// Set another textFormat only on a fixed string of the program's own.
Text {
    id: root

    // A Theme text role (titleLarge ... labelSmall) gives the default size, colour and weight.
    property string role: "bodyMedium"
    readonly property textRoleLook roleLook: Theme[root.role]
    // Size in points.
    property real size: roleLook.size
    property int weight: roleLook.weight
    property bool bold: false

    textFormat: Text.PlainText
    color: roleLook.color
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize(root.size, Theme.uiScale)
    font.weight: root.bold ? Font.Bold : root.weight
}
