pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// Shown instead of the viewer when start-up cannot go on; closing it ends the app, unless the user
// chose to move the file in the way aside and start with default settings.
ApplicationWindow {
    id: root

    required property string message
    property bool offerDefaults: false
    // Set when the window closes by the defaults button; start-up reads it.
    property bool startWithDefaults: false

    title: "Camloom"
    width: 560
    height: 220
    minimumWidth: 360
    minimumHeight: 160
    visible: true
    flags: Qt.Dialog

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                visible: root.offerDefaults
                text: "Start with defaults"
                flat: true
                onClicked: {
                    root.startWithDefaults = true;
                    root.close();
                }
            }

            Button {
                id: quit
                text: "Quit"
                highlighted: true
                onClicked: root.close()
                // Material draws a raised button through a shader effect, which Qt Quick's software
                // renderer cannot run: there the button's face stayed white under its white label.
                background: Rectangle {
                    implicitWidth: 64
                    implicitHeight: 36
                    radius: 2
                    color: quit.down ? Qt.darker(quit.Material.accentColor, 1.15) : quit.Material.accentColor
                }
            }
        }
    }
}
