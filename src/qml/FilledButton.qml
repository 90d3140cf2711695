import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The theme's filled button: primary fill, white label, 52 px high, corners 12, a hairline.
Button {
    id: control

    // Enter presses a focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    implicitHeight: 52
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    implicitWidth: Math.max(160, contentItem.implicitWidth + 48)
    hoverEnabled: true
    font.family: "Inter"
    font.pixelSize: 16
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: AppColors.theme.onPrimary
        opacity: control.enabled ? 1 : 0.7
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 12
        color: control.enabled ? AppColors.primary : AppColors.alpha(AppColors.primary, 30)
        border.width: 1
        border.color: AppColors.theme.filledButtonOutline
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
    }
}
