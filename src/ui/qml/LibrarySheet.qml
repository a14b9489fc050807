pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The library: every recording in the folder by camera and day, to play, find, delete or export a stretch
// of a camera's continuous recordings as one file. Read from the folder each time it opens.
AppDialog {
    id: sheet

    property string exportCamera
    property string status

    function openLibrary() {
        RecordingLibrary.refresh();
        const cameras = RecordingLibrary.continuousCameras;
        if (cameras.length > 0 && !cameras.some(c => c.folder === sheet.exportCamera))
            sheet.exportCamera = cameras[0].folder;
        sheet.status = "";
        sheet.open();
    }

    objectName: "librarySheet"
    title: "Recordings"
    width: Math.min(760, (parent ? parent.width : 760) - 32)
    height: Math.min(640, (parent ? parent.height : 640) - 32)
    focus: true

    Connections {
        target: RecordingLibrary
        function onOpenRequested() {
            sheet.openLibrary();
        }
        function onExported(path: string, error: string) {
            sheet.status = path !== "" ? "Exported: " + path : "Export failed: " + error;
            if (path !== "")
                RecordingLibrary.refresh();
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: RecordingLibrary.continuousCameras.length > 0
            AppDropdown {
                objectName: "exportCamera"
                Layout.preferredWidth: 220
                items: RecordingLibrary.continuousCameras.map(c => ({ value: c.folder, label: c.name }))
                selectedValue: sheet.exportCamera
                onActivated: value => sheet.exportCamera = value
            }
            TextField {
                id: fromField
                objectName: "exportFrom"
                Layout.fillWidth: true
                placeholderText: "From 2025-03-04 09:00:00"
                selectByMouse: true
            }
            TextField {
                id: toField
                objectName: "exportTo"
                Layout.fillWidth: true
                placeholderText: "To 2025-03-04 09:30:00"
                selectByMouse: true
            }
            AppOutlinedButton {
                objectName: "exportButton"
                text: RecordingLibrary.exporting ? "Exporting..." : "Export"
                enabled: !RecordingLibrary.exporting && fromField.text !== "" && toField.text !== ""
                onClicked: RecordingLibrary.exportRange(sheet.exportCamera, fromField.text, toField.text)
            }
        }
        AppText {
            objectName: "libraryStatus"
            Layout.fillWidth: true
            visible: text !== ""
            wrapMode: Text.Wrap
            text: sheet.status
            size: 11
            color: Theme.textMuted
        }
        AppText {
            objectName: "libraryEmpty"
            visible: RecordingLibrary.count === 0
            text: "No recordings in " + RecordingLibrary.folder
            size: 12
            color: Theme.textMuted
        }

        ListView {
            id: list
            objectName: "libraryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: RecordingLibrary
            spacing: 4
            ScrollBar.vertical: AppScrollBar {}
            section.property: "section"
            // The camera and day above the first file of each: the header rides on the row, so it scrolls
            // and sizes with it.
            delegate: ColumnLayout {
                id: row

                required property int index
                required property string section
                required property string fileName
                required property string kind
                required property string start
                required property string length
                required property string size
                required property string thumbnail

                width: list.width - 12
                spacing: 4

                AppText {
                    objectName: "librarySection"
                    visible: row.ListView.previousSection !== row.section || row.index === 0
                    text: row.section
                    role: "titleSmall"
                    topPadding: row.index === 0 ? 0 : 8
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Rectangle {
                        Layout.preferredWidth: 96
                        Layout.preferredHeight: 54
                        color: Theme.withAlpha(Theme.text, 0.08)
                        radius: 4
                        Image {
                            anchors.fill: parent
                            fillMode: Image.PreserveAspectFit
                            source: row.thumbnail
                            asynchronous: true
                            sourceSize.width: 160
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            text: row.start + "  \u00b7  " + row.length + "  \u00b7  " + row.size + "  \u00b7  " + row.kind
                            size: 12
                            color: Theme.text
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: row.fileName
                            size: 10
                            color: Theme.textMuted
                            elide: Text.ElideMiddle
                        }
                    }
                    AppTextButton {
                        objectName: "playButton"
                        text: "Play"
                        onClicked: RecordingLibrary.play(row.index)
                    }
                    AppTextButton {
                        text: "Show in folder"
                        onClicked: RecordingLibrary.showInFolder(row.index)
                    }
                    AppTextButton {
                        objectName: "deleteButton"
                        text: "Delete"
                        onClicked: {
                            if (!RecordingLibrary.remove(row.index))
                                sheet.status = "Could not delete " + row.fileName;
                        }
                    }
                }
            }
        }
    }

    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        AppTextButton {
            objectName: "libraryRefresh"
            Layout.bottomMargin: 12
            text: "Refresh"
            onClicked: RecordingLibrary.refresh()
        }
        AppTextButton {
            objectName: "libraryClose"
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: "Close"
            onClicked: sheet.close()
        }
    }
}
