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
    readonly property var tabNames: ["Camera", "Audio", "Display", "Sharing", "Theme", "About", "Recordings"]

    // Opaque: video behind the panel would show through its text.
    color: Theme.surface

    // A tab that sticks out of the strip is scrolled fully into view: the chosen one, whenever it or the
    // strip changes size (the UI scale), and one that gets keyboard focus.
    function showTab(index) {
        const tab = index >= 0 && index < tabs.count ? tabs.itemAt(index) : null;
        if (tab === null || tab === undefined)
            return;
        // The arrows have places of their own beside the strip.
        const room = 0;
        const end = Math.max(0, strip.contentWidth - strip.width);
        if (tab.x - room < strip.contentX)
            strip.contentX = Math.max(0, Math.min(end, tab.x - room));
        else if (tab.x + tab.width + room > strip.contentX + strip.width)
            strip.contentX = Math.max(0, Math.min(end, tab.x + tab.width + room - strip.width));
    }

    onSelectedTabChanged: root.showTab(root.selectedTab)

    // A control reached with Tab below or above the visible part of the content is scrolled into view.
    function showFocused(item) {
        let inContent = false;
        for (let up = item; up; up = up.parent) {
            if (up === content.contentItem) {
                inContent = true;
                break;
            }
        }
        if (!inContent)
            return;
        const top = item.mapToItem(content.contentItem, 0, 0).y - 8;
        const bottom = top + item.height + 16;
        const end = Math.max(0, content.contentHeight - content.height);
        if (top < content.contentY)
            content.contentY = Math.max(0, top);
        else if (bottom > content.contentY + content.height)
            content.contentY = Math.min(end, bottom - content.height);
    }

    Connections {
        target: root.Window
        function onActiveFocusItemChanged() {
            if (root.Window.activeFocusItem)
                root.showFocused(root.Window.activeFocusItem);
        }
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
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Settings"
                size: 16
                bold: true
                color: Theme.text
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

                    FocusRing {
                        shown: closeButton.visualFocus
                        gap: -1
                        radius: width / 2
                    }
                }
                AppToolTip {
                    shown: closeButton.hovered
                    text: "Close"
                    shortcut: "Esc"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // The strip scrolls sideways when its tabs do not fit; an arrow at either end says that more
        // tabs lie that way, and pressing it scrolls there.
        Item {
            id: stripBox
            objectName: "tabStripBox"
            Layout.fillWidth: true
            implicitHeight: strip.implicitHeight
            // Tabs that do not fit leave room at both ends for the arrows, which then never cover a label.
            readonly property real arrowRoom: tabRow.implicitWidth > stripBox.width ? 28 : 0

            Flickable {
                id: strip
                objectName: "tabStrip"
                anchors.fill: parent
                anchors.leftMargin: stripBox.arrowRoom
                anchors.rightMargin: stripBox.arrowRoom
                implicitHeight: tabRow.implicitHeight
                contentWidth: tabRow.implicitWidth
                contentHeight: tabRow.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                onWidthChanged: root.showTab(root.selectedTab)
                onContentWidthChanged: root.showTab(root.selectedTab)

                // Six tabs do not fit in the panel: a mouse wheel turned over them scrolls them sideways.
                WheelHandler {
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                    onWheel: event => {
                        const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
                        strip.scrollBy(-delta / 2);
                    }
                }

                function scrollBy(dx: real) {
                    const end = Math.max(0, strip.contentWidth - strip.width);
                    strip.contentX = Math.max(0, Math.min(end, strip.contentX + dx));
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
                            onActiveFocusChanged: if (activeFocus) root.showTab(index)
                        }
                    }
                }
            }

            StripArrow {
                objectName: "tabStripLeft"
                anchors.left: parent.left
                shown: strip.contentX > 0.5
                icon: "chevron_left"
                onClicked: strip.scrollBy(-strip.width * 0.6)
            }
            StripArrow {
                objectName: "tabStripRight"
                anchors.right: parent.right
                shown: strip.contentX < strip.contentWidth - strip.width - 0.5
                icon: "chevron_right"
                onClicked: strip.scrollBy(strip.width * 0.6)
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
                sourceComponent: [cameraTab, audioTab, displayTab, sharingTab, themeTab, aboutTab, recordingsTab][root.selectedTab]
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

    // An end of the tab strip where more tabs lie: the surface fading in over the tabs, and a chevron that
    // scrolls on. Not in the Tab order: keyboard focus on a tab scrolls the strip by itself.
    component StripArrow: MouseArea {
        id: arrow

        property bool shown
        property string icon

        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 28
        visible: arrow.shown
        cursorShape: Qt.PointingHandCursor

        Rectangle {
            anchors.fill: parent
            color: Theme.surface
        }
        AppIcon {
            anchors.centerIn: parent
            name: arrow.icon
            size: 20
            color: Theme.text
        }
    }

    Component {
        id: cameraTab
        CameraTab {}
    }
    Component {
        id: recordingsTab
        RecordingsTab {}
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
