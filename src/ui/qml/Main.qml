pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Camloom

ApplicationWindow {
    id: root

    title: "Camloom"
    width: 1200
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true

    // Appearance: everything follows the Theme singleton (which follows ThemeNotifier). Controls inherit
    // the font; the pixel size covers stray control texts, AppText sizes the rest.
    color: Theme.background
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize(14, Theme.uiScale)
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.accent
    Material.background: Theme.background
    Material.foreground: Theme.text

    ViewerScreen {
        id: viewer
        objectName: "viewerScreen"
        anchors.fill: parent
        focus: true
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
        anchors.fill: parent
    }
}
