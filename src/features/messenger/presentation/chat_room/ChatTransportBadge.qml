pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import OrvelId.Ui
import OrvelId.Messenger

// Over which way the room's messages travel now; the tooltip names it.
Item {
    id: badge
    objectName: "transportBadge"

    // A ChatRoomTools.BadgeState (named so, since Item.state is taken).
    property int badgeState: ChatRoomTools.Server
    property string text
    property string tooltip

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 30

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            name: badge.badgeState === ChatRoomTools.Server ? "public"
                : badge.badgeState === ChatRoomTools.Queued ? "cloud_off" : "wifi_tethering"
            color: badge.badgeState === ChatRoomTools.Server ? "#4CAF50"
                 : badge.badgeState === ChatRoomTools.Queued ? "#FF9800" : "#4FC3F7"
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            visible: badge.badgeState === ChatRoomTools.MeshGroup
            text: badge.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: "#4FC3F7"
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: badge.tooltip
}
