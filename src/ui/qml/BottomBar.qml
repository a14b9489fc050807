pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// The narrow layout's navigation bar: each item runs its action. "Pin" looks selected while the window
// is pinned; the others never do.
Rectangle {
    id: bar

    signal settingsRequested

    // At least 64 high; taller when the UI scale makes the labels taller.
    implicitHeight: Math.max(64, navRow.implicitHeight)
    color: Theme.surface

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.withAlpha(Theme.border, 0.3)
    }

    Row {
        id: navRow
        width: parent.width

        Repeater {
            model: [
                { label: "Pin", icon: "push_pin_outlined", selectedIcon: "push_pin", shortcut: "P" },
                { label: "Fullscreen", icon: "fullscreen", selectedIcon: "fullscreen", shortcut: "F" },
                { label: "Rotate", icon: "rotate_right", selectedIcon: "rotate_right", shortcut: "" },
                { label: "Settings", icon: "settings_outlined", selectedIcon: "settings", shortcut: "" }
            ]

            delegate: AbstractButton {
                id: item
                required property var modelData
                required property int index
                readonly property bool current: item.index === 0 && ViewerNotifier.pinned

                objectName: "nav" + item.modelData.label
                width: bar.width / 4
                height: Math.max(64, implicitHeight)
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
                    bottomPadding: 8
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: item.current ? item.modelData.selectedIcon : item.modelData.icon
                        color: item.current ? Theme.accentMark : Theme.textMuted
                        size: 24
                    }
                    AppText {
                        width: item.width - 8
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: item.modelData.label
                        size: 12
                        bold: item.current
                        color: item.current ? Theme.accentText : Theme.mutedText
                    }
                }
                background: Item {
                    FocusRing {
                        shown: item.visualFocus
                        gap: -4
                        radius: 8
                    }
                }
                AppToolTip {
                    shown: item.hovered && item.modelData.shortcut !== ""
                    text: item.modelData.label
                    shortcut: item.modelData.shortcut
                }
            }
        }
    }
}
