pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// What motion happened, per camera and day, newest first: a picture of the moment of the largest change,
// when and how long, and the motion recording to play, show in its folder or delete. An event whose file
// is gone keeps its row but not its Play button.
AppDialog {
    id: sheet

    property var events: []

    // The events with a heading before each camera's day.
    function refresh() {
        const rows = [];
        let group = "";
        for (const event of Motion.events()) {
            const heading = event.cameraName + " \u00b7 " + event.day;
            if (heading !== group) {
                group = heading;
                rows.push({ heading: heading, key: "heading_" + rows.length });
            }
            rows.push(event);
        }
        sheet.events = rows;
    }

    objectName: "eventsSheet"
    title: "Motion events"
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: Math.min(620, (parent ? parent.height : 620) - 32)
    focus: true
    onOpened: sheet.refresh()

    Connections {
        target: Motion
        function onSheetRequested() {
            sheet.open();
        }
        function onEventsChanged() {
            if (sheet.opened)
                sheet.refresh();
        }
    }

    contentItem: ListView {
        id: list
        objectName: "eventsList"
        clip: true
        spacing: 6
        model: sheet.events
        ScrollBar.vertical: AppScrollBar {}

        AppText {
            anchors.centerIn: parent
            visible: list.count === 0
            text: "No motion yet. Turn on motion for a camera in its settings."
            color: Theme.textMuted
            size: 12
        }

        delegate: Rectangle {
            id: row
            required property var modelData
            objectName: "eventRow_" + modelData.key
            width: list.width
            height: row.modelData.heading !== undefined ? 30 : 72
            radius: 6
            color: row.modelData.heading !== undefined ? "transparent" : Theme.withAlpha(Theme.surface, 0.6)

            AppText {
                objectName: "eventHeading"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                visible: row.modelData.heading !== undefined
                text: row.modelData.heading ?? ""
                bold: true
                size: 13
            }

            RowLayout {
                visible: row.modelData.heading === undefined
                anchors.fill: parent
                anchors.margins: 6
                spacing: 10

                Rectangle {
                    Layout.preferredWidth: 107
                    Layout.preferredHeight: 60
                    color: "black"
                    Image {
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        source: row.modelData.thumbnail ?? ""
                        asynchronous: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.time ?? ""
                        bold: true
                        size: 13
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.seconds < 0 ? "going on"
                              : Math.max(1, Math.round(row.modelData.seconds)) + " s"
                        size: 11
                        color: Theme.textMuted
                    }
                }
                AppTextButton {
                    objectName: "playButton"
                    visible: (row.modelData.file ?? "") !== ""
                    text: "Play"
                    onClicked: Motion.play(row.modelData.key)
                }
                AppTextButton {
                    objectName: "folderButton"
                    visible: (row.modelData.folder ?? "") !== ""
                    text: "Folder"
                    onClicked: Motion.showInFolder(row.modelData.key)
                }
                AppTextButton {
                    objectName: "deleteButton"
                    text: "Delete"
                    onClicked: Motion.deleteEvent(row.modelData.key)
                }
            }
        }
    }

    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        AppTextButton {
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: "Close"
            onClicked: sheet.close()
        }
    }
}
