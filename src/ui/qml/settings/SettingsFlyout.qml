import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The settings panel: header, a strip of six text tabs and the selected tab's content, scrolling. The
// viewer screen places it, slides it in and out and keeps it built while hidden, so the selected tab
// survives closing. Only the selected tab is built.
Rectangle {
    id: root

    signal closeRequested

    property int selectedTab: 0
    readonly property var tabNames: ["Camera", "Audio", "Display", "Sharing", "Theme", "About"]

    color: Theme.withAlpha(Theme.surface, 0.95)

    // A chosen tab that sticks out of the strip is scrolled fully into view.
    onSelectedTabChanged: {
        const tab = tabs.itemAt(root.selectedTab);
        if (!tab)
            return;
        if (tab.x < strip.contentX)
            strip.contentX = tab.x;
        else if (tab.x + tab.width > strip.contentX + strip.width)
            strip.contentX = tab.x + tab.width - strip.width;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Layout.bottomMargin: 8

            AppText {
                objectName: "settingsTitle"
                text: "Settings"
                size: 16
                bold: true
                color: Theme.text
            }
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: closeButton
                objectName: "settingsClose"
                implicitWidth: 40
                implicitHeight: 40
                onClicked: root.closeRequested()
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        name: "close"
                        size: 20
                        color: Theme.text
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: closeButton.pressed ? Theme.withAlpha(Theme.text, 0.16)
                                               : closeButton.hovered ? Theme.withAlpha(Theme.text, 0.08)
                                                                     : "transparent"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        Flickable {
            id: strip
            objectName: "tabStrip"
            Layout.fillWidth: true
            implicitHeight: 36
            contentWidth: tabRow.implicitWidth
            contentHeight: 36
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // Six tabs do not fit in the panel: a mouse wheel turned over them scrolls them sideways.
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: event => {
                    const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
                    const end = Math.max(0, strip.contentWidth - strip.width);
                    strip.contentX = Math.max(0, Math.min(end, strip.contentX - delta / 2));
                }
            }

            Row {
                id: tabRow

                Repeater {
                    id: tabs
                    model: root.tabNames

                    AppTab {
                        required property string modelData
                        required property int index

                        objectName: "tab_" + modelData
                        text: modelData
                        textSize: 12
                        selected: root.selectedTab === index
                        onClicked: root.selectedTab = index
                    }
                }
            }
        }

        Flickable {
            id: content
            objectName: "settingsContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: page.implicitHeight + 32
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: AppScrollBar {}

            Loader {
                id: page
                objectName: "tabContent"
                x: 16
                y: 16
                width: content.width - 32
                sourceComponent: [cameraTab, audioTab, displayTab, sharingTab, themeTab, aboutTab][root.selectedTab]
                // A new tab starts at its top.
                onLoaded: content.contentY = 0
            }
        }
    }

    // Update dialogs of the About tab's checks live here, not in the tab, so that switching tabs does not
    // close them; the panel itself stays built for the whole run.
    UpdateDialogs {
        objectName: "updateDialogs"
    }

    Component {
        id: cameraTab
        CameraTab {}
    }
    Component {
        id: audioTab
        AudioTab {}
    }
    Component {
        id: displayTab
        DisplayTab {}
    }
    Component {
        id: sharingTab
        SharingTab {}
    }
    Component {
        id: themeTab
        ThemeTab {}
    }
    Component {
        id: aboutTab
        AboutTab {}
    }
}
