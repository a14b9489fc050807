pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.impl

// A Material icon by name (the SVG files under resources/icons), tinted. Icons never follow the UI
// scale: only text does.
Item {
    id: icon

    property string name
    property real size: 24
    property color color: "white"

    implicitWidth: icon.size
    implicitHeight: icon.size
    width: icon.size
    height: icon.size

    IconImage {
        anchors.fill: parent
        source: icon.name.length > 0 ? "qrc:/qt/qml/Camloom/resources/icons/" + icon.name + ".svg" : ""
        sourceSize: Qt.size(icon.size, icon.size)
        color: icon.color
        fillMode: Image.PreserveAspectFit
    }
}
