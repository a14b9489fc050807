pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Camloom

// The Audio tab: input and output device, volume and listen mode, all held by the audio controller.
ColumnLayout {
    id: root

    spacing: 8

    SectionTitle {
        text: "Input Device"
    }
    AppDropdown {
        objectName: "inputDropdown"
        Layout.fillWidth: true
        items: AudioNotifier.inputItems
        selectedValue: AudioNotifier.selectedInputId
        onActivated: value => {
            if (value !== undefined && value !== null)
                AudioNotifier.selectInput(value);
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Output Device"
    }
    AppDropdown {
        objectName: "outputDropdown"
        Layout.fillWidth: true
        items: AudioNotifier.outputItems
        selectedValue: AudioNotifier.selectedOutputId
        onActivated: value => {
            if (value !== undefined && value !== null)
                AudioNotifier.selectOutput(value);
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Volume"
    }
    AppSlider {
        id: volume
        objectName: "volumeSlider"
        Layout.fillWidth: true
        from: 0
        to: 1
        divisions: 20
        value: AudioNotifier.volume
        valueLabel: SettingsPanel.percent(AudioNotifier.volume)
        onMoved: AudioNotifier.setVolume(volume.value)
    }

    AppSwitchRow {
        objectName: "listenModeRow"
        Layout.fillWidth: true
        title: "Listen Mode"
        subtitle: "Route mic audio to speakers"
        checked: AudioNotifier.listenMode
        onToggled: AudioNotifier.toggleListenMode()
    }
}
