pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Ui
import OrvelId.Voice

// Brings the hidden controls back.
Rectangle {
    id: handle
    required property CallViewState view
    objectName: "callShowControls"
    width: 72
    height: 36
    radius: 18
    color: Qt.rgba(0, 0, 0, 0.55)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.24)
    AppIcon { anchors.centerIn: parent; name: "keyboard_arrow_up"; color: "white" }
    MouseArea { anchors.fill: parent; onClicked: handle.view.showControls() }
}
