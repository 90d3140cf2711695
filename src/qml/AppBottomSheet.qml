import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The theme's bottom sheet: card colour, top corners 20, bottom corners square.
Drawer {
    id: sheet

    edge: Qt.BottomEdge
    width: parent ? parent.width : implicitWidth
    height: Math.min(implicitHeight, parent ? parent.height * 0.9 : implicitHeight)
    padding: 24
    topPadding: 28
    font.family: "Inter"

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20 // keeps the bottom corners square
            radius: 20
            color: AppColors.card
        }
        Rectangle {
            width: 36
            height: 4
            radius: 2
            y: 10
            anchors.horizontalCenter: parent.horizontalCenter
            color: AppColors.alpha(AppColors.overlay, 20)
        }
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
