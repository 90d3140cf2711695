import QtQuick
import Qt5Compat.GraphicalEffects

// A picture cut to a circle; `ready` once it has loaded.
Item {
    id: round
    property url source
    readonly property bool ready: picture.status === Image.Ready

    Image {
        id: picture
        anchors.fill: parent
        visible: false
        source: round.source
        fillMode: Image.PreserveAspectCrop
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        visible: round.ready
        source: picture
        maskSource: mask
    }
}
