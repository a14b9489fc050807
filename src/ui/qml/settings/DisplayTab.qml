pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Camloom

// The Display tab: the viewer's own column count (0 on the slider means automatic) and auto-hide.
ColumnLayout {
    id: root

    spacing: 8

    SectionTitle {
        text: "Grid Columns"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        AppText {
            text: "Auto"
            size: 12
            color: Theme.textMuted
        }
        AppSlider {
            id: columns
            objectName: "gridColumnsSlider"
            Layout.fillWidth: true
            from: 0
            to: 5
            divisions: 5
            value: SettingsPanel.columnsPositionFor(CameraNotifier.gridLayout, ViewerNotifier.gridColumns)
            valueLabel: SettingsPanel.columnsLabel(columns.value)
            onMoved: SettingsPanel.chooseGridColumns(columns.value)
        }
        // The count at rest too, so the row says more than its fixed "Auto".
        AppText {
            objectName: "gridColumnsValue"
            Layout.minimumWidth: Theme.textSize(12, Theme.uiScale) * 2.5
            horizontalAlignment: Text.AlignRight
            text: SettingsPanel.columnsLabel(columns.value)
            size: 12
            color: Theme.text
        }
    }

    AppSwitchRow {
        objectName: "autoHideRow"
        Layout.fillWidth: true
        title: "Auto-hide Controls"
        subtitle: "Hide top bar after 5 seconds"
        checked: ViewerNotifier.autoHideControls
        onToggled: checked => ViewerNotifier.setAutoHideControls(checked)
    }
}
