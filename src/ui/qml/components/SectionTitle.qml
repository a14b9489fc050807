import QtQuick
import QtQuick.Layouts
import Camloom

// The heading of every settings section; it takes the width of its column and wraps.
AppText {
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    size: 13
    weight: Font.DemiBold
    color: Theme.text
}
