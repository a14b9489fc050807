pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Camloom

// Window and view controls over the grid's top edge: pin, full screen, rotation, aspect, opacity, settings.
Rectangle {
    id: bar

    signal settingsRequested

    // The pointer on the bar, or the keyboard focus on one of its controls: the screen keeps it in view.
    readonly property bool held: barHover.hovered || bar.focusInside
    readonly property bool focusInside: {
        for (let item = bar.Window.activeFocusItem; item; item = item.parent) {
            if (item === bar)
                return true;
        }
        return false;
    }

    // A click that landed where the bar is while it was out of view: the control at that place in the bar
    // takes it, as if the bar had been there. Returns whether one did.
    function clickAt(x: real, y: real): bool {
        let target = bar;
        let at = Qt.point(x, y);
        for (;;) {
            const child = target.childAt(at.x, at.y);
            if (!child)
                return false;
            at = target.mapToItem(child, at.x, at.y);
            target = child;
            if (ViewHelpers.isButton(target))
                return ViewHelpers.activate(target);
        }
    }

    // At least 48 high; taller when the UI scale makes the aspect labels taller.
    implicitHeight: Math.max(48, controls.implicitHeight + 8)
    color: Theme.withAlpha(Theme.surface, 0.9)

    HoverHandler {
        id: barHover
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.withAlpha(Theme.border, 0.3)
    }

    component IconButton: AbstractButton {
        id: button
        property string iconName
        property string tip
        property string shortcut
        property bool isActive: false

        implicitWidth: 36
        implicitHeight: 36
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: button.iconName
                size: 20
                color: button.isActive ? Theme.accentMark : Theme.text
            }
        }
        background: Rectangle {
            radius: 6
            color: button.pressed ? Theme.withAlpha(Theme.text, 0.16)
                                  : button.hovered ? Theme.withAlpha(Theme.text, 0.08) : "transparent"

            FocusRing {
                shown: button.visualFocus
                gap: 0
                radius: 8
            }
        }
        AppToolTip {
            shown: button.hovered
            text: button.tip
            shortcut: button.shortcut
        }
    }

    component Divider: Rectangle {
        width: 1
        height: 24
        color: Theme.border
    }

    Row {
        id: controls
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        IconButton {
            objectName: "pinButton"
            iconName: ViewerNotifier.pinned ? "push_pin" : "push_pin_outlined"
            tip: ViewerNotifier.pinned ? "Unpin window" : "Pin window"
            shortcut: "P"
            isActive: ViewerNotifier.pinned
            onClicked: ViewerNotifier.togglePin()
        }
        IconButton {
            objectName: "fullscreenButton"
            iconName: "fullscreen"
            tip: "Toggle fullscreen (F)"
            onClicked: ViewerNotifier.toggleFullscreen()
        }
        IconButton {
            objectName: "rotateLeftButton"
            iconName: "rotate_left"
            tip: "Rotate left"
            onClicked: ViewerNotifier.rotateGlobal(false)
        }
        IconButton {
            objectName: "rotateRightButton"
            iconName: "rotate_right"
            tip: "Rotate right"
            onClicked: ViewerNotifier.rotateGlobal(true)
        }

        Divider { anchors.verticalCenter: parent.verticalCenter }

        Repeater {
            // Values follow ViewerNotifier's aspect modes: 16:9, 4:3 and Fill.
            model: [{ label: "16:9", mode: 0 }, { label: "4:3", mode: 1 }, { label: "Fill", mode: 2 }]
            delegate: ToggleChip {
                required property var modelData
                objectName: "aspect" + modelData.label
                anchors.verticalCenter: parent.verticalCenter
                outlined: false
                text: modelData.label
                textSize: 12
                selected: ViewerNotifier.aspectMode === modelData.mode
                onClicked: ViewerNotifier.aspectMode = modelData.mode
            }
        }

        Divider { anchors.verticalCenter: parent.verticalCenter }

        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "water_drop"
            size: 16
            color: Theme.textMuted
        }
        AppSlider {
            id: opacitySlider
            objectName: "opacitySlider"
            anchors.verticalCenter: parent.verticalCenter
            width: 100
            from: 0.1
            to: 1.0
            divisions: 18
            value: ViewerNotifier.opacity
            onMoved: ViewerNotifier.setOpacity(Math.round(opacitySlider.value * 20) / 20)
        }
    }

    IconButton {
        objectName: "eventsButton"
        anchors.right: settingsButton.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        iconName: "videocam"
        tip: "Motion events"
        onClicked: Motion.requestSheet()
    }

    IconButton {
        id: settingsButton
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        iconName: "settings"
        tip: "Settings"
        onClicked: bar.settingsRequested()
    }
}
