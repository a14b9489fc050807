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
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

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
        // The microphone's level: a short bar that fills from the bottom, named under it.
        ColumnLayout {
            spacing: 2
            Rectangle {
                objectName: "inputLevelMeter"
                Layout.alignment: Qt.AlignHCenter
                Accessible.name: "Microphone level"
                Layout.preferredWidth: 8
                Layout.preferredHeight: 28
                radius: 2
                color: "transparent"
                border.color: Theme.textMuted
                border.width: 1

                Rectangle {
                    objectName: "inputLevelFill"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 1
                    height: Math.round((parent.height - 2) * Math.max(0, Math.min(1, AudioNotifier.inputLevel)))
                    radius: 1
                    color: Theme.accent
                }
            }
            AppText {
                objectName: "inputLevelLabel"
                Layout.alignment: Qt.AlignHCenter
                text: "Level"
                size: 10
                color: Theme.textMuted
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
