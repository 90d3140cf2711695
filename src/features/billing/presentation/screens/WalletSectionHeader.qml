import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A wallet section's title after a short accent bar, with an optional text button.
RowLayout {
    id: header

    property string title
    property string actionText
    signal actionClicked()

    spacing: 8

    Rectangle {
        Layout.preferredWidth: 4
        Layout.preferredHeight: 16
        radius: 2
        gradient: Gradient {
            GradientStop { position: 0; color: AppColors.primary }
            GradientStop { position: 1; color: AppColors.accent }
        }
    }
    AppText {
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AppColors.textPrimary
    }
    Button {
        id: action
        objectName: "sectionAction"
        visible: header.actionText !== ""
        flat: true
        text: header.actionText
        onClicked: header.actionClicked()
        contentItem: Text {
            text: action.text
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: AppColors.primary
        }
    }
}
