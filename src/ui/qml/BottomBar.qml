pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// The narrow layout's navigation bar: each item runs its action; the first item always looks selected.
Rectangle {
    id: bar

    signal settingsRequested

    implicitHeight: 64
    color: Theme.surface

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.withAlpha(Theme.border, 0.3)
    }

    Row {
        anchors.fill: parent

        Repeater {
            model: [
                { label: "Pin", icon: "push_pin_outlined", selectedIcon: "push_pin" },
                { label: "Fullscreen", icon: "fullscreen", selectedIcon: "fullscreen" },
                { label: "Rotate", icon: "rotate_right", selectedIcon: "rotate_right" },
                { label: "Settings", icon: "settings_outlined", selectedIcon: "settings" }
            ]

            delegate: AbstractButton {
                id: item
                required property var modelData
                required property int index
                readonly property bool current: item.index === 0

                objectName: "nav" + item.modelData.label
                width: bar.width / 4
                height: bar.height
                onClicked: {
                    switch (item.index) {
                    case 0: ViewerNotifier.togglePin(); break;
                    case 1: ViewerNotifier.toggleFullscreen(); break;
                    case 2: ViewerNotifier.rotateGlobal(true); break;
                    case 3: bar.settingsRequested(); break;
                    }
                }

                contentItem: Column {
                    spacing: 4
                    topPadding: 10
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: item.current ? item.modelData.selectedIcon : item.modelData.icon
                        color: item.current ? Theme.accent : Theme.textMuted
                        size: 24
                    }
                    AppText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.label
                        size: 12
                        bold: item.current
                        color: item.current ? Theme.accent : Theme.textMuted
                    }
                }
                background: Item {}
            }
        }
    }
}
