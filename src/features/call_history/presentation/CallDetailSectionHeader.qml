import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A section of the call detail page: a small gradient badge with the icon, and the title.
RowLayout {
    id: header

    property string icon
    property string title
    property color firstColor: AppColors.primary
    property color secondColor: AppColors.primaryDark

    spacing: 10
    Rectangle {
        implicitWidth: 28
        implicitHeight: 28
        radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: header.firstColor }
            GradientStop { position: 1; color: header.secondColor }
        }
        AppIcon { anchors.centerIn: parent; name: header.icon; size: 16; color: "white" }
    }
    AppText {
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.Bold
        color: AppColors.textPrimary
    }
}
