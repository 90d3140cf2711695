import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// "Thinking" while a turn runs.
Item {
    id: row
    objectName: "assistantTypingRow"

    property string label

    implicitHeight: bubble.height
    width: parent ? parent.width : 0

    Rectangle {
        id: bubble
        x: 12
        width: line.implicitWidth + 28
        height: line.implicitHeight + 20
        radius: 16
        color: AppColors.card
        RowLayout {
            id: line
            x: 14
            y: 10
            spacing: 10
            Spinner {
                implicitWidth: 14
                implicitHeight: 14
                strokeWidth: 2
                color: AppColors.alpha(AppColors.textPrimary, 50)
            }
            AppText {
                text: row.label
                font.pixelSize: 14
                color: AppColors.alpha(AppColors.textPrimary, 70)
            }
        }
    }
}
