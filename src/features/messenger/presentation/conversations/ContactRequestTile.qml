import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One incoming contact request at the top of the list, with accept and reject.
Rectangle {
    id: tile

    property var request: ({})
    signal accepted()
    signal rejected()
    signal opened()

    implicitHeight: 68
    color: AppColors.background

    TapArea {
        anchors.fill: parent
        onActivated: tile.opened()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12
        ConversationAvatar {
            kind: (tile.request.avatarUrl ?? "").length > 0 ? 1 : 3
            url: tile.request.avatarUrl ?? ""
            letter: tile.request.avatarLetter ?? "?"
            ring: tile.request.ringColor ?? AppColors.primary
            letterWhite: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: tile.request.name ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: tile.request.subtitle ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
        }
        AbstractIconButton { objectName: "acceptRequestButton"; icon: "check_circle"; tint: AppColors.primary; onTapped: tile.accepted() }
        AbstractIconButton { objectName: "rejectRequestButton"; icon: "cancel"; tint: AppColors.error; onTapped: tile.rejected() }
    }

    component AbstractIconButton: Item {
        id: button
        property string icon
        property color tint
        signal tapped()
        implicitWidth: 36
        implicitHeight: 36
        AppIcon { anchors.centerIn: parent; name: button.icon; size: 28; color: button.tint }
        TapArea { anchors.fill: parent; onActivated: button.tapped() }
    }
}
