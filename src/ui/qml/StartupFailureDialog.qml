pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// Shown instead of the viewer when start-up cannot go on; closing it ends the app.
ApplicationWindow {
    id: root

    required property string message

    title: "Camloom"
    width: 520
    height: 200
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

        Button {
            Layout.alignment: Qt.AlignRight
            text: "Quit"
            highlighted: true
            onClicked: root.close()
        }
    }
}
