pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Camloom

// The Recordings tab: how long the files of continuous recordings are, how long and how much of the disk
// recordings may keep, and the library of what was recorded.
ColumnLayout {
    id: root

    spacing: 8

    AppOutlinedButton {
        objectName: "openLibraryButton"
        text: "Open library"
        onClicked: RecordingLibrary.openRequested()
    }
    AppText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "A camera records continuously when its settings say so (the gear on its tile)."
        size: 10
        color: Theme.textMuted
    }
    AppText {
        objectName: "recordingPausedText"
        Layout.fillWidth: true
        visible: ContinuousNotifier.paused
        wrapMode: Text.Wrap
        text: ContinuousNotifier.pauseReason
        size: 11
        color: Theme.dangerText
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "File Length"
    }
    LabelledSlider {
        objectName: "segmentMinutesSlider"
        from: 1
        to: 60
        value: ContinuousNotifier.segmentMinutes
        label: value + " min"
        onMoved: value => ContinuousNotifier.setSegmentMinutes(value)
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "Keep Continuous Recordings"
    }
    LabelledSlider {
        objectName: "keepDaysSlider"
        from: 1
        to: 90
        value: ContinuousNotifier.keepDays
        label: value === 1 ? "1 day" : value + " days"
        onMoved: value => ContinuousNotifier.setKeepDays(value)
    }

    SectionTitle {
        Layout.topMargin: 8
        text: "At Most"
    }
    LabelledSlider {
        objectName: "capSlider"
        from: 0
        to: Math.max(10, Math.ceil(ContinuousNotifier.defaultCapGb * 5))
        value: ContinuousNotifier.capGb
        label: value === 0 ? "Auto (" + ContinuousNotifier.defaultCapGb.toFixed(1) + " GB)" : value + " GB"
        onMoved: value => ContinuousNotifier.setCapGb(value)
    }
    AppText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "The oldest continuous recordings go first. Below 1 GB (or 5 % of the disk) free, recording pauses until there is room again."
        size: 10
        color: Theme.textMuted
    }

    AppSwitchRow {
        objectName: "removeOthersRow"
        Layout.fillWidth: true
        title: "Also remove manual and motion recordings"
        subtitle: "By the same days and limit, after the continuous ones"
        checked: ContinuousNotifier.removeOthers
        onToggled: checked => ContinuousNotifier.setRemoveOthers(checked)
    }

    // A slider of whole numbers with its value beside it.
    component LabelledSlider: RowLayout {
        id: row

        property int from
        property int to
        property int value
        property string label
        signal moved(int value)

        Layout.fillWidth: true
        spacing: 8
        AppSlider {
            id: slider
            Layout.fillWidth: true
            from: row.from
            to: row.to
            divisions: row.to - row.from
            value: row.value
            onMoved: row.moved(Math.round(slider.value))
        }
        AppText {
            Layout.minimumWidth: Theme.textSize(12, Theme.uiScale) * 6
            horizontalAlignment: Text.AlignRight
            text: row.label
            size: 12
            color: Theme.text
        }
    }
}
