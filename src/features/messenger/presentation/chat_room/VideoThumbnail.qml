pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// A video's picture: the server's thumbnail when it loads, else a dark box with a camera
// icon; a play mark over either.
Item {
    id: thumb

    property string thumbnailUrl: ""
    property bool round: false
    signal tapped()

    Rectangle {
        id: box
        anchors.fill: parent
        radius: thumb.round ? width / 2 : 12
        color: "#263238"
        clip: true
        Image {
            id: picture
            anchors.fill: parent
            visible: status === Image.Ready && !thumb.round
            source: thumb.thumbnailUrl
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        AppIcon {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -30
            visible: picture.status !== Image.Ready || thumb.round
            name: "videocam"
            size: 28
            color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.55)
        AppIcon {
            anchors.centerIn: parent
            name: "play_arrow"
            size: 30
            color: "white"
        }
    }
    TapHandler {
        onTapped: thumb.tapped()
    }
}
