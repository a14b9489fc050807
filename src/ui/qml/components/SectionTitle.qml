import QtQuick
import Camloom

// The heading of every settings section.
AppText {
    size: 13
    weight: Font.DemiBold
    color: Theme.text
}
