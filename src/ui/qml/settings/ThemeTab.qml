pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Camloom

// The Theme tab: family, variant, dyslexia-friendly font and UI scale. Each change goes to the theme
// controller first and is then saved, without waiting for the write.
ColumnLayout {
    id: root

    readonly property themeState theme: ThemeNotifier.state

    spacing: 8

    SectionTitle {
        text: "Theme Family"
    }
    AppDropdown {
        objectName: "familyDropdown"
        Layout.fillWidth: true
        items: ThemeNotifier.families
        selectedValue: root.theme.familyId
        onActivated: value => {
            if (value === undefined || value === null)
                return;
            ThemeNotifier.setFamily(value);
            SettingsPanel.saveThemePrefs();
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Variant"
    }
    // Three equal buttons side by side; one under the other once the UI scale makes their labels too
    // wide for a third of the row each.
    GridLayout {
        id: variants
        Layout.fillWidth: true
        columnSpacing: 8
        rowSpacing: 8
        readonly property real widest: {
            let widest = 0;
            for (let i = 0; i < variantChips.count; ++i) {
                const chip = variantChips.itemAt(i);
                if (chip)
                    widest = Math.max(widest, chip.implicitWidth);
            }
            return widest;
        }
        columns: variants.widest * 3 + 16 <= root.width ? 3 : 1

        Repeater {
            id: variantChips
            model: ["Dark", "Light", "Hi-Con"]

            ToggleChip {
                required property string modelData
                required property int index

                objectName: "variant_" + modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: modelData
                textSize: 12
                selected: root.theme.variantIndex === index
                onClicked: {
                    ThemeNotifier.setVariant(index);
                    SettingsPanel.saveThemePrefs();
                }
            }
        }
    }

    AppSwitchRow {
        objectName: "dyslexiaRow"
        Layout.topMargin: 4
        Layout.fillWidth: true
        title: "Dyslexia-Friendly Font"
        subtitle: "Atkinson Hyperlegible"
        checked: root.theme.dyslexiaFont
        onToggled: checked => {
            ThemeNotifier.setDyslexiaFont(checked);
            SettingsPanel.saveThemePrefs();
        }
    }

    SectionTitle {
        objectName: "uiScaleTitle"
        Layout.topMargin: 8
        text: "UI Scale: " + SettingsPanel.percent(root.theme.uiScale)
    }
    AppSlider {
        id: scale
        objectName: "uiScaleSlider"
        Layout.fillWidth: true
        from: 0.5
        to: 2.0
        divisions: 30
        value: root.theme.uiScale
        valueLabel: SettingsPanel.percent(root.theme.uiScale)
        onMoved: {
            ThemeNotifier.setUiScale(scale.value);
            SettingsPanel.saveThemePrefs();
        }
    }
}
