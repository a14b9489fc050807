pragma ComponentBehavior: Bound
import QtQuick
import Camloom

// The camera's live picture with the motion mask over it: drag across the picture to cover a part where
// motion is to be ignored (a clock, a tree); tap a covered part to uncover it. The rectangles are kept in
// parts of the picture (0..1), the way the camera sends it.
Item {
    id: editor

    property string cameraId
    // [{ x, y, width, height }]
    property var rects: []
    readonly property int maxRects: 16

    // The user changed the mask: the owner takes the new rectangles (and hands them back in rects).
    signal edited(var rects)

    implicitHeight: Math.round(width * 9 / 16)
    clip: true

    function removeAt(index: int) {
        const next = editor.rects.slice();
        next.splice(index, 1);
        editor.edited(next);
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    FrameView {
        anchors.fill: parent
        // Stretched over the editor, so a point on it is the same part of the picture as in the camera.
        aspectMode: FrameView.Fill
        stream: editor.cameraId !== "" ? CameraNotifier.tileStreamFor(editor.cameraId) : null
    }

    MouseArea {
        id: drawing
        property point from
        property point to
        property bool dragging: false
        anchors.fill: parent
        onPressed: mouse => {
            drawing.from = Qt.point(mouse.x, mouse.y);
            drawing.to = drawing.from;
            drawing.dragging = true;
        }
        onPositionChanged: mouse => {
            drawing.to = Qt.point(Math.max(0, Math.min(editor.width, mouse.x)),
                                  Math.max(0, Math.min(editor.height, mouse.y)));
        }
        onReleased: {
            drawing.dragging = false;
            const w = Math.abs(drawing.to.x - drawing.from.x);
            const h = Math.abs(drawing.to.y - drawing.from.y);
            // A tap or a slip of the hand is no rectangle.
            if (w < 6 || h < 6 || editor.rects.length >= editor.maxRects)
                return;
            editor.edited(editor.rects.concat([{
                x: Math.min(drawing.from.x, drawing.to.x) / editor.width,
                y: Math.min(drawing.from.y, drawing.to.y) / editor.height,
                width: w / editor.width,
                height: h / editor.height
            }]));
        }
    }

    Repeater {
        model: editor.rects
        Rectangle {
            required property var modelData
            required property int index
            objectName: "maskRect_" + index
            x: modelData.x * editor.width
            y: modelData.y * editor.height
            width: modelData.width * editor.width
            height: modelData.height * editor.height
            color: Qt.rgba(0, 0, 0, 0.55)
            border.color: "#FFB300"
            border.width: 2
            AppText {
                anchors.centerIn: parent
                visible: parent.width > 60 && parent.height > 20
                text: "Ignored"
                size: 10
                color: "#FFB300"
            }
            TapHandler {
                onTapped: editor.removeAt(parent.index)
            }
        }
    }

    Rectangle {
        visible: drawing.dragging
        x: Math.min(drawing.from.x, drawing.to.x)
        y: Math.min(drawing.from.y, drawing.to.y)
        width: Math.abs(drawing.to.x - drawing.from.x)
        height: Math.abs(drawing.to.y - drawing.from.y)
        color: Qt.rgba(1, 0.7, 0, 0.25)
        border.color: "#FFB300"
    }
}
