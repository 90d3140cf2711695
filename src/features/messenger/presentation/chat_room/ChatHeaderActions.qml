pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// The normal header's actions: transport badge, search, call and the conversation menu.
Row {
    id: actions

    required property ChatRoomTools tools
    // The room is muted: the menu shows it and offers unmuting.
    property bool muteLabelMuted: false

    spacing: 2
    height: parent ? parent.height : implicitHeight

    ChatTransportBadge {
        anchors.verticalCenter: parent.verticalCenter
        badgeState: actions.tools.badgeState
        text: actions.tools.badgeText
        tooltip: actions.tools.badgeTooltip
    }
    ToolButton {
        objectName: "searchButton"
        anchors.verticalCenter: parent.verticalCenter
        onClicked: actions.tools.enterSearch()
        contentItem: AppIcon { name: "search"; size: 22; color: AppColors.textPrimary }
    }
    ToolButton {
        objectName: "callButton"
        anchors.verticalCenter: parent.verticalCenter
        visible: actions.tools.showCallButton
        ToolTip.visible: hovered
        ToolTip.text: L10n.chatCall
        onClicked: actions.tools.startCall()
        onPressAndHold: actions.tools.startCall()
        contentItem: AppIcon { name: "call"; size: 22; color: AppColors.textPrimary }
    }
    ToolButton {
        id: menuButton
        objectName: "conversationMenuButton"
        anchors.verticalCenter: parent.verticalCenter
        onClicked: menu.open()
        contentItem: AppIcon {
            name: actions.muteLabelMuted ? "volume_off" : "more_vert"
            size: 22
            color: actions.muteLabelMuted ? AppColors.textSecondary : AppColors.textPrimary
        }
        Menu {
            id: menu
            objectName: "conversationMenu"
            // Wide enough for its longest entry, and opening leftwards from the button, which
            // sits at the window's right edge.
            width: 300
            x: menuButton.width - menu.width
            y: menuButton.height
            Repeater {
                model: actions.tools.menuValues
                delegate: MenuItem {
                    id: entry
                    required property string modelData
                    objectName: "menu_" + entry.modelData
                    readonly property bool danger: entry.modelData === "channel_unsubscribe" || entry.modelData === "channel_delete"
                    text: entry.modelData === "mute" ? (actions.muteLabelMuted ? L10n.unmuteNotifications : L10n.muteNotifications)
                        : entry.modelData === "channel_settings" ? L10n.channelsSettings
                        : entry.modelData === "channel_unsubscribe" ? L10n.channelsUnsubscribe
                        : L10n.channelsDelete
                    contentItem: Row {
                        spacing: 12
                        AppIcon {
                            size: 20
                            color: entry.danger ? AppColors.error : AppColors.textSecondary
                            name: entry.modelData === "mute" ? (actions.muteLabelMuted ? "volume_up" : "volume_off")
                                : entry.modelData === "channel_settings" ? "settings"
                                : entry.modelData === "channel_unsubscribe" ? "logout" : "delete_forever"
                        }
                        AppText {
                            text: entry.text
                            textFormat: Text.PlainText
                            color: entry.danger ? AppColors.error : AppColors.textPrimary
                            font.pixelSize: 14
                        }
                    }
                    onTriggered: actions.tools.chooseMenu(entry.modelData)
                }
            }
        }
    }
}
