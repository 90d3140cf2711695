import QtQuick
import Qt5Compat.GraphicalEffects

// `source` cut to a circle (the avatar's picture).
Item {
    id: round
    property Item source

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: round.source
        maskSource: circle
    }
}
