pragma ComponentBehavior: Bound
import QtQuick
import OrvelId.Theme

// A placeholder box while the profile loads: the theme's contrast colour at 6 %.
Rectangle {
    id: box
    property real boxWidth: 100
    property real boxHeight: 16
    implicitWidth: box.boxWidth
    implicitHeight: box.boxHeight
    radius: 8
    color: AppColors.alpha(AppColors.overlay, 6)
}
