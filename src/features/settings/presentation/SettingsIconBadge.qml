import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// The rounded square behind a row's icon: the row colour lit and shaded diagonally.
Item {
    id: badge

    property string icon
    property color tint: AppColors.primary

    implicitWidth: 36
    implicitHeight: 36

    BoxShadow {
        anchors.fill: parent
        boxRadius: 9
        offsetY: 0
        color: Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.45)
        blur: 8
    }
    Rectangle {
        anchors.fill: parent
        radius: 9
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.tint(badge.tint, Qt.rgba(1, 1, 1, 0.15)) }
            GradientStop { position: 0.5; color: badge.tint }
            GradientStop { position: 1; color: Qt.tint(badge.tint, Qt.rgba(0, 0, 0, 0.25)) }
        }
    }
    AppIcon {
        anchors.centerIn: parent
        name: badge.icon
        size: 18
        color: "white"
    }
}
