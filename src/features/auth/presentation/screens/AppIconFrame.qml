import QtQuick
import OrvelId.Theme

// The application icon in a rounded frame.
Rectangle {
    id: frame

    property real size: 40

    implicitWidth: frame.size
    implicitHeight: frame.size
    radius: frame.size * 0.25
    color: "transparent"
    clip: true

    Image {
        anchors.fill: parent
        source: "image://assets/app_icon_1024.png"
        sourceSize.width: frame.size * 2
        sourceSize.height: frame.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
