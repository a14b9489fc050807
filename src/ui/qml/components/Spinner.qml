pragma ComponentBehavior: Bound
import QtQuick
import Camloom

// A small turning arc in the accent colour: something is on its way.
Canvas {
    id: spinner

    property real stroke: 2
    property color color: Theme.accent
    property bool running: true

    implicitWidth: 16
    implicitHeight: 16
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        ctx.lineWidth = spinner.stroke;
        ctx.lineCap = "round";
        ctx.strokeStyle = spinner.color;
        ctx.beginPath();
        const r = Math.min(width, height) / 2 - spinner.stroke / 2;
        ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5);
        ctx.stroke();
    }
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.running && spinner.visible
    }
}
