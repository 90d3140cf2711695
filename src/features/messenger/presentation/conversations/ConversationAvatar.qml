import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// A 40 px round avatar inside a 2 px ring: the analyst's sparkle, an image, a group icon or
// the letter of the name.
Item {
    id: avatar

    // 0 analyst, 1 image, 2 group, 3 letter (the rows model's AvatarKind).
    property int kind: 3
    property string url
    property string letter
    property color ring: AppColors.primary
    property bool letterWhite: false

    implicitWidth: 48
    implicitHeight: 48

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: avatar.ring
    }
    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        clip: true
        gradient: Gradient {
            GradientStop { position: 0; color: avatar.kind === 0 ? AppColors.primary : Qt.lighter(avatar.ring, 1.35) }
            GradientStop { position: 1; color: avatar.kind === 0 ? AppColors.primaryDark : Qt.darker(avatar.ring, 1.25) }
        }
        Image {
            id: picture
            anchors.fill: parent
            visible: avatar.kind === 1 && status === Image.Ready
            source: avatar.kind === 1 ? avatar.url : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        AppIcon {
            anchors.centerIn: parent
            visible: avatar.kind === 0 || avatar.kind === 2
            name: avatar.kind === 0 ? "auto_awesome" : "group"
            size: 22
            color: avatar.kind === 0 ? "white" : "black"
        }
        CentredText {
            visible: avatar.kind === 3 || (avatar.kind === 1 && picture.status !== Image.Ready)
            text: avatar.letter
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.bold: true
            color: avatar.letterWhite ? "white" : "black"
        }
    }
}
