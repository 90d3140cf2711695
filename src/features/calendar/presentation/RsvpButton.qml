import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// One answer to an invitation: filled in its colour while it is the current answer.
AbstractButton {
    id: button

    property string label
    property string iconName
    property color tint: AppColors.accent
    property bool selected: false

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 20
    background: Rectangle {
        radius: 16
        color: button.selected ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.15) : "transparent"
        border.width: 1
        border.color: button.selected ? button.tint : AppColors.border
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            AppIcon {
                name: button.iconName
                size: 16
                color: button.selected ? button.tint : AppColors.textSecondary
            }
            AppText {
                text: button.label
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: button.selected ? Font.Bold : Font.Normal
                color: button.selected ? button.tint : AppColors.textSecondary
            }
        }
    }
}
