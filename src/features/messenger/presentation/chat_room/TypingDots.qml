pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Messenger

// Three dots that pulse one after the other while someone types.
Item {
    id: dots

    property color color: "gray"
    property real v

    objectName: "typingDots"
    implicitWidth: 24
    implicitHeight: 12

    NumberAnimation on v {
        from: 0
        to: 1
        duration: 1200
        loops: Animation.Infinite
        running: dots.visible && dots.Window.active
    }
    Row {
        anchors.centerIn: parent
        spacing: 3
        Repeater {
            model: 3
            delegate: Rectangle {
                id: dot
                required property int index
                width: 5
                height: 5
                radius: 2.5
                color: dots.color
                opacity: RoomContentRules.typingDotOpacity(dots.v, dot.index)
                scale: RoomContentRules.typingDotScale(dots.v, dot.index)
            }
        }
    }
}
