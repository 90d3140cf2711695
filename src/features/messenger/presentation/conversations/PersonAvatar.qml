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
    AppText {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        text: avatar.letter
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.bold: true
        color: "black"
    }
}
