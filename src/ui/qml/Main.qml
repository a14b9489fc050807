pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    id: root

    title: "Camloom"
    width: 1200
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    color: "black"
    visible: true
}
