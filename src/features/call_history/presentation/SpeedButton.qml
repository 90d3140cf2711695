import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// The playback speed of a recording player ("1x", "1.5x", "2x") in a small pill; a tap moves on.
Rectangle {
    id: pill
    objectName: "speedButton"

    property string text: "1x"
    signal activated()

    implicitWidth: label.implicitWidth + 16
    implicitHeight: 26
    radius: 13
    color: AppColors.alpha(AppColors.primary, 12)
    border.color: AppColors.alpha(AppColors.primary, 40)

    AppText {
        id: label
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Bold
        color: AppColors.primary
    }
    TapArea {
        anchors.fill: parent
        onActivated: pill.activated()
    }
}
