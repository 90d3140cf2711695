pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// The day above the first message of a day: a small centred pill.
Item {
    id: separator
    property string label

    implicitHeight: pill.height + 12
    implicitWidth: pill.width

    Rectangle {
        id: pill
        anchors.centerIn: parent
        width: text.implicitWidth + 20
        height: text.implicitHeight + 8
        radius: height / 2
        color: AppColors.card
        AppText {
            id: text
            anchors.centerIn: parent
            text: separator.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: AppColors.textSecondary
        }
    }
}
