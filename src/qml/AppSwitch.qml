import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The theme's switch: primary thumb on a faint primary track when on, grey thumb when off.
Switch {
    id: control

    hoverEnabled: true
    font.family: "Inter"

    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 24
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding
                                            : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? AppColors.theme.switchTrackOn : AppColors.theme.switchTrackOff
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? AppColors.primary : AppColors.textSecondary
            Behavior on x {
                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
            }
        }
    }
    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: AppColors.textPrimary
        verticalAlignment: Text.AlignVCenter
    }
}
