import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// A section title with the small gradient bar in front.
Row {
    id: header

    property string title

    spacing: 8
    leftPadding: 4
    bottomPadding: 8

    Rectangle {
        width: 3
        height: 14
        radius: 2
        anchors.verticalCenter: parent.verticalCenter
        gradient: Gradient {
            GradientStop { position: 0; color: AppColors.primary }
            GradientStop { position: 1; color: AppColors.secondary }
        }
    }
    AppText {
        text: header.title
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: AppColors.textPrimary
        opacity: 0.85
    }
}
