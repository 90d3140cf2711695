import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// An entry above the conversations: a round icon, a title and one subtitle line.
Rectangle {
    id: entry

    property string iconName
    property color iconColor: AppColors.primary
    property string title
    property string subtitle
    signal tapped()

    implicitHeight: 64
    color: AppColors.background

    TapArea {
        anchors.fill: parent
        onActivated: entry.tapped()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Rectangle {
            implicitWidth: 44
            implicitHeight: 44
            radius: 22
            color: entry.iconColor
            AppIcon { anchors.centerIn: parent; name: entry.iconName; size: 22; color: "white" }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: entry.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: entry.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
        }
    }
}
