pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// A slider in the accent colour. `divisions` > 0 makes it stop at that many equal steps; `valueLabel`,
// when set, shows above the handle while it is dragged. Use moved() to hear every step of a drag.
Slider {
    id: control

    property int divisions: 0
    property string valueLabel

    stepSize: control.divisions > 0 ? (control.to - control.from) / control.divisions : 0
    snapMode: control.divisions > 0 ? Slider.SnapAlways : Slider.NoSnap
    live: true

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 100
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: Theme.withAlpha(Theme.accentMark, 0.3)

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.accentMark
        }
    }

    // Around the whole slider, track and handle: a ring around the handle alone is easy to miss.
    FocusRing {
        shown: control.visualFocus
        gap: 0
        radius: 8
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: Theme.accentMark

        Rectangle {
            visible: control.pressed && control.valueLabel !== ""
            anchors.bottom: parent.top
            anchors.bottomMargin: 6
            anchors.horizontalCenter: parent.horizontalCenter
            width: bubbleText.implicitWidth + 12
            height: bubbleText.implicitHeight + 6
            radius: 4
            color: Theme.accentMark

            AppText {
                id: bubbleText

                anchors.centerIn: parent
                text: control.valueLabel
                size: 12
                color: Theme.readableOn(Theme.accentMark)
            }
        }
    }
}
