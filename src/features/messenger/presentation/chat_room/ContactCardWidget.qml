pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A shared contact: avatar, name and a hint; a tap opens the profile when the card names a
// user.
Item {
    id: card
    // {name, userId, avatarUrl, tappable, color}
    property var info: ({})
    property bool isMe: false
    signal open(string userId)

    objectName: "contactCard"
    implicitWidth: 240
    implicitHeight: row.implicitHeight + 8

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 10

        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: "transparent"
            border.width: 2
            border.color: card.info.color ?? AppColors.accent
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 40
                radius: 20
                color: AppColors.accent
                clip: true
                AppIcon {
                    anchors.centerIn: parent
                    visible: picture.status !== Image.Ready
                    name: "person"
                    size: 22
                    color: "white"
                }
                Image {
                    id: picture
                    anchors.fill: parent
                    source: card.info.avatarUrl ?? ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: card.info.name ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: card.isMe ? "white" : AppColors.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.chatContactTapToOpen
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: card.isMe ? Qt.rgba(1, 1, 1, 0.7) : AppColors.textSecondary
                elide: Text.ElideRight
            }
        }
        AppIcon {
            name: "chevron_right"
            size: 20
            color: card.isMe ? "white" : AppColors.textSecondary
        }
    }
    TapHandler {
        enabled: card.info.tappable === true
        onTapped: card.open(card.info.userId)
    }
}
