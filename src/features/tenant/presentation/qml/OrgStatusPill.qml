import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A verification status: a dot and the label in the status colour on a faint fill.
Rectangle {
    id: pill
    property string label
    property color tone
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: 20
    color: AppColors.alpha(pill.tone, 12)
    border.color: AppColors.alpha(pill.tone, 30)
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle { width: 6; height: 6; radius: 3; color: pill.tone }
        AppText {
            text: pill.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: pill.tone
        }
    }
}
