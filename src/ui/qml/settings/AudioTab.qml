pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Camloom

// The Audio tab: input and output device, volume, listen mode and whether recordings take sound, all held
// by the audio controller. The level meter runs while the tab is shown, and the microphone is left alone
// otherwise.
ColumnLayout {
    id: root

    spacing: 8

    onVisibleChanged: AudioNotifier.setLevelMetering(visible)
    Component.onCompleted: AudioNotifier.setLevelMetering(visible)
    Component.onDestruction: AudioNotifier.setLevelMetering(false)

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
    // The microphone's level, named: a bar under the choice that fills from the left.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        AppText {
            objectName: "inputLevelLabel"
            text: "Level"
            size: 11
            color: Theme.textMuted
        }
        Rectangle {
            objectName: "inputLevelMeter"
            Accessible.name: "Microphone level"
            Layout.fillWidth: true
            Layout.preferredHeight: 8
            radius: 2
            color: "transparent"
            border.color: Theme.textMuted
            border.width: 1

            Rectangle {
                objectName: "inputLevelFill"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.margins: 1
                width: Math.round((parent.width - 2) * Math.max(0, Math.min(1, AudioNotifier.inputLevel)))
                radius: 1
                color: Theme.accentMark
            }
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

    AppSwitchRow {
        objectName: "recordSoundRow"
        Layout.fillWidth: true
        title: "Record sound"
        subtitle: "Recordings include the selected microphone"
        checked: AudioNotifier.recordSound
        onToggled: checked => AudioNotifier.setRecordSound(checked)
    }
}
