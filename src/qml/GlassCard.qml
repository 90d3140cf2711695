import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// A frosted card: what lies behind (`blurSource`) blurred by the theme's glass blur, a faint
// overlay fill and hairline, corners 16, 16 px padding by default.
Pane {
    id: card

    property Item blurSource

    padding: 16
    font.family: "Inter"

    background: Item {
        BackdropBlur {
            anchors.fill: parent
            source: card.blurSource
            sigma: AppColors.glassBlur
            radius: 16
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: AppColors.alpha(AppColors.overlay, AppColors.glassOpacity * 100)
            border.width: 1
            border.color: AppColors.alpha(AppColors.overlay, AppColors.glassBorderOpacity * 100)
        }
    }
}
