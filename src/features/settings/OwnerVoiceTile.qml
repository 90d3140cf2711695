import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// Stands in for the owner-voice row of the assistant until that feature brings its own.
Item {
    id: tile

    property string title
    property string badge

    implicitHeight: 56
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 12
        SettingsIconBadge { icon: "graphic_eq"; tint: AppColors.secondary }
        AppText {
            objectName: "ownerVoiceTitle"
            Layout.fillWidth: true
            text: tile.title
            font.pixelSize: 14
        }
        AppText {
            text: tile.badge
            font.pixelSize: 13
            color: AppColors.textSecondary
        }
    }
}
