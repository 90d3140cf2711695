import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// A voice line not yet stored, faded, on its speaker's side.
Item {
    id: row

    property bool assistant
    property string text

    implicitHeight: bubble.height
    width: parent ? parent.width : 0
    opacity: 0.55

    Rectangle {
        id: bubble
        x: row.assistant ? 12 : row.width - width - 12
        width: Math.min(row.width * 0.82, label.implicitWidth + 28)
        height: label.implicitHeight + 20
        radius: 16
        color: row.assistant ? AppColors.card : AppColors.alpha(AppColors.primary, 22)
        AppText {
            id: label
            x: 14
            y: 10
            width: bubble.width - 28
            wrapMode: Text.Wrap
            text: row.text
            font.pixelSize: 15
            lineHeight: 1.3
        }
    }
}
