import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Camloom

// The About tab: name and version, the update options, and the in-memory debug log with clear and view.
ColumnLayout {
    id: root

    readonly property var levelColors: ["#E57373", "#FFB74D", "#81C784", "#BDBDBD"]

    spacing: 8

    SectionTitle {
        text: "Camloom"
    }
    Repeater {
        model: ["Version " + ViewHelpers.version(), "Multi-camera desktop viewer", "By Velmore"]

        AppText {
            required property string modelData
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: modelData
            size: 12
            color: Theme.textMuted
        }
    }

    // How this run draws (the API Qt Quick actually uses, and why it was chosen), and the choice for the
    // next start: Qt takes its renderer once, before the first window.
    AppText {
        objectName: "rendererText"
        Layout.fillWidth: true
        text: "Renderer: " + RendererSetup.apiName(GraphicsInfo.api)
              + (RendererSetup.reason.length > 0 ? " (" + RendererSetup.reason + ")" : "")
        size: 12
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
    AppText {
        Layout.topMargin: 4
        text: "Renderer at next start"
        size: 12
        color: Theme.text
    }
    AppDropdown {
        objectName: "rendererChoice"
        Layout.fillWidth: true
        items: [{ value: "auto", label: "Automatic" }, { value: "gpu", label: "GPU" },
                { value: "software", label: "Software" }]
        selectedValue: SettingsNotifier.renderer
        onActivated: value => SettingsNotifier.setRenderer(value)
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Updates"
    }
    AppSwitchRow {
        objectName: "autoUpdateRow"
        Layout.fillWidth: true
        title: "Auto-check for updates"
        subtitle: "Check on launch"
        // Without an update server the check cannot run, so it shows neither on nor offered.
        enabled: UpdatePrompter.configured
        checked: UpdatePrompter.configured && SettingsNotifier.autoUpdate
        onToggled: checked => SettingsNotifier.setAutoUpdate(checked)
    }
    // Without an update server there is nobody to ask: say so rather than offer a check that cannot work.
    AppText {
        objectName: "updatesNotSetUp"
        Layout.fillWidth: true
        visible: !UpdatePrompter.configured
        wrapMode: Text.Wrap
        text: "Update checks are not set up in this build: it names no update server to ask."
        size: 11
        color: Theme.textMuted
    }
    AppTextButton {
        objectName: "checkUpdatesButton"
        enabled: UpdatePrompter.configured
        text: "Check for Updates"
        textSize: 12
        foreground: Theme.text
        icon.source: "qrc:/qt/qml/Camloom/resources/icons/refresh.svg"
        icon.width: 14
        icon.height: 14
        // The tab itself is the check's context: once it is gone, the answer shows nothing.
        onClicked: UpdatePrompter.checkNow(root)
    }
    RowLayout {
        Layout.fillWidth: true
        visible: UpdatePrompter.status !== ""
        spacing: 8

        Spinner {
            visible: UpdatePrompter.checking
            running: UpdatePrompter.checking
        }
        AppText {
            objectName: "updateStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: UpdatePrompter.status
            size: 11
            color: UpdatePrompter.failed ? Theme.dangerText : Theme.textMuted
        }
    }

    SectionTitle {
        objectName: "logHeading"
        Layout.topMargin: 8
        text: "Debug Log (" + LogNotifier.count + " entries)"
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8

        AppOutlinedButton {
            objectName: "logClearButton"
            text: "Clear"
            textSize: 11
            verticalPadding: 4
            horizontalPadding: 12
            onClicked: LogNotifier.clear()
        }
        AppOutlinedButton {
            objectName: "logViewButton"
            text: "View"
            textSize: 11
            verticalPadding: 4
            horizontalPadding: 12
            onClicked: {
                const text = LogNotifier.exportText();
                if (text === "")
                    return;
                logDialog.text = text;
                logDialog.open();
            }
        }
    }

    Loader {
        objectName: "logBox"
        Layout.fillWidth: true
        Layout.preferredHeight: 150
        visible: active
        active: LogNotifier.count > 0

        sourceComponent: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.87)
            radius: 6

            ListView {
                id: logList
                objectName: "logList"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                // Newest at the bottom, older lines above it, starting at the newest.
                verticalLayoutDirection: ListView.BottomToTop
                model: ReversedProxyModel {
                    sourceModel: LogNotifier.entries
                }
                ScrollBar.vertical: AppScrollBar {}

                delegate: Text {
                    required property var model

                    width: ListView.view.width
                    text: model.text
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font.family: "monospace"
                    font.pixelSize: Theme.textSize(9, Theme.uiScale)
                    color: root.levelColors[model.level] ?? root.levelColors[3]
                }
            }
        }
    }

    AppDialog {
        id: logDialog
        objectName: "logDialog"

        property string text

        parent: Overlay.overlay
        title: "Debug Log"

        contentItem: ScrollView {
            implicitWidth: 400
            implicitHeight: 300
            clip: true

            TextEdit {
                id: logText
                objectName: "logDialogText"
                width: 400
                text: logDialog.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                font.family: "monospace"
                font.pixelSize: Theme.textSize(10, Theme.uiScale)
                color: Theme.text
                selectionColor: Theme.withAlpha(Theme.accent, 0.4)
                selectedTextColor: Theme.text

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: eventPoint => {
                        textMenu.x = eventPoint.position.x;
                        textMenu.y = eventPoint.position.y;
                        textMenu.open();
                    }
                }
                AppMenu {
                    id: textMenu
                    MenuItem {
                        text: "Copy"
                        enabled: logText.selectedText !== ""
                        onTriggered: logText.copy()
                    }
                    MenuItem {
                        text: "Select All"
                        onTriggered: logText.selectAll()
                    }
                }
            }
        }

        footer: Item {
            implicitHeight: closeRow.implicitHeight + 16

            AppTextButton {
                id: closeRow
                objectName: "logDialogClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: parent.top
                text: "Close"
                onClicked: logDialog.close()
            }
        }
    }
}
