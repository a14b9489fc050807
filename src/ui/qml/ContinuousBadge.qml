pragma ComponentBehavior: Bound
import QtQuick
import Camloom

// On a tile whose camera is recorded all the time: a quiet mark while it records, and why not when it
// should but does not (the disk is nearly full, the recording failed and waits to start again).
Rectangle {
    id: badge

    required property string cameraId
    readonly property string problem: ContinuousNotifier.problems[badge.cameraId] ?? ""
    readonly property bool recording: ContinuousNotifier.recordingIds.indexOf(badge.cameraId) >= 0

    visible: badge.recording || badge.problem !== ""
    width: Math.min(label.implicitWidth + 12, parent ? parent.width - 16 : label.implicitWidth + 12)
    height: label.implicitHeight + 6
    radius: 4
    color: badge.problem !== "" ? Qt.rgba(0.45, 0, 0, 0.8) : Qt.rgba(0, 0, 0, 0.54)

    AppText {
        id: label
        objectName: "continuousText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, badge.width - 12)
        elide: Text.ElideRight
        text: badge.problem !== "" ? badge.problem : "\u25cf CONTINUOUS"
        size: 11
        bold: badge.problem === ""
        color: badge.problem !== "" ? "white" : Qt.rgba(1, 0.5, 0.5, 1)
    }
}
