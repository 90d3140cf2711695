import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Conversations

// The saved-messages row above the conversations.
Rectangle {
    id: tile

    required property SavedPinnedTileController controller

    objectName: "savedPinnedTile"
    implicitHeight: 64
    color: AppColors.background

    Connections {
        target: tile.controller
        function onFailed(text) { SnackBar.show(tile, text, true) }
    }
    TapArea {
        anchors.fill: parent
        onActivated: tile.controller.open()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Item {
            implicitWidth: 48
            implicitHeight: 48
            Rectangle {
                anchors.fill: parent
                radius: 24
                color: "transparent"
                border.width: 2
                border.color: AppColors.primary
            }
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 40
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.primary }
                    GradientStop { position: 1; color: AppColors.alpha(AppColors.primary, 70) }
                }
                AppIcon { anchors.centerIn: parent; name: "bookmark"; size: 22; color: "white" }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: L10n.savedTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.savedSubtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
        }
    }
}
