import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The theme's flat text button for dialog and sheet actions: primary label (error colour
// when it destroys something), mixed case, a light fill on hover.
Button {
    id: control

    // Enter presses a focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    property bool destructive: false

    flat: true
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 40
    implicitWidth: Math.max(64, contentItem.implicitWidth + 32)
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    font.family: "Inter"
    font.pixelSize: 15
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.destructive ? AppColors.error : AppColors.primary
        opacity: control.enabled ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 10
        color: {
            const base = control.destructive ? AppColors.error : AppColors.primary
            return control.down ? AppColors.alpha(base, 16)
                                : control.hovered ? AppColors.alpha(base, 8) : "transparent"
        }
    }
}
