pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// A round avatar on the accent colour: the image when there is one and it loads, else the
// letter in bold black.
Rectangle {
    id: avatar

    property string url
    property string letter: "?"

    implicitWidth: 44
    implicitHeight: 44
    radius: width / 2
    color: AppColors.primary
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        visible: status === Image.Ready
        source: avatar.url
        sourceSize.width: 88
        sourceSize.height: 88
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    CircleLabel {
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        color: "transparent"
        text: avatar.letter
        fontSize: 17
        fontWeight: Font.Bold
        textColor: "black"
    }
}
