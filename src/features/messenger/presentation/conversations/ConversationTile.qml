import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One conversation row of the list or of the archived page, inside its swipe actions: the
// avatar, title, one subtitle line, the time with pin and mute marks, and the badges.
SwipeRow {
    id: tile

    required property string conversationId
    required property string title
    required property string time
    required property int subtitleKind
    required property string subtitle
    required property string draftLabel
    required property bool missedCall
    required property bool pinned
    required property bool archived
    required property bool muted
    required property int unreadCount
    required property bool showsUnread
    required property bool showsMention
    required property bool hasTrailing
    required property int avatarKind
    required property string avatarUrl
    required property string avatarLetter
    required property color ringColor

    objectName: "conversationTile_" + tile.conversationId
    width: ListView.view ? ListView.view.width : implicitWidth
    toEndText: tile.pinned ? L10n.messengerUnpin : L10n.messengerPin
    toEndIcon: "push_pin"
    toEndColor: AppColors.primary
    toStartText: tile.archived ? L10n.messengerUnarchive : L10n.messengerArchive
    toStartIcon: tile.archived ? "unarchive" : "archive"
    toStartColor: tile.archived ? "#22C55E" : "#F97316"

    Rectangle {
        width: tile.width
        implicitHeight: 72
        height: 72
        color: AppColors.background

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12

            ConversationAvatar {
                kind: tile.avatarKind
                url: tile.avatarUrl
                letter: tile.avatarLetter
                ring: tile.ringColor.valid ? tile.ringColor : AppColors.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                AppText {
                    objectName: "tileTitle"
                    Layout.fillWidth: true
                    text: tile.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: tile.subtitleKind !== 0
                    spacing: 0
                    AppText {
                        objectName: "tileDraftLabel"
                        visible: tile.subtitleKind === 1
                        text: tile.draftLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: "#EF4444"
                    }
                    AppText {
                        objectName: "tileSubtitle"
                        Layout.fillWidth: true
                        text: tile.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        color: AppColors.textSecondary
                    }
                }
            }
            Item {
                visible: !tile.hasTrailing
                implicitWidth: 1
                implicitHeight: 44
            }
            ColumnLayout {
                visible: tile.hasTrailing
                spacing: 4
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    visible: tile.time.length > 0
                    spacing: 3
                    AppIcon { visible: tile.pinned; name: "push_pin"; size: 13; color: AppColors.textSecondary }
                    AppText {
                        objectName: "tileTime"
                        text: tile.time
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                    AppIcon { visible: tile.muted; name: "volume_off"; size: 13; color: AppColors.textSecondary }
                }
                PulsingBadge {
                    objectName: "missedCallPill"
                    Layout.alignment: Qt.AlignRight
                    visible: tile.missedCall
                    active: tile.missedCall
                    color: AppColors.error
                    borderRadius: 10
                    Rectangle {
                        implicitWidth: missedRow.implicitWidth + 12
                        implicitHeight: 20
                        radius: 10
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#EF4444" }
                            GradientStop { position: 1; color: "#F97316" }
                        }
                        Row {
                            id: missedRow
                            anchors.centerIn: parent
                            spacing: 2
                            AppIcon { name: "call_missed"; size: 12; color: "white" }
                            AppText { text: "1"; textFormat: Text.PlainText; font.pixelSize: 11; font.bold: true; color: "white" }
                        }
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    visible: tile.showsUnread
                    spacing: 4
                    Rectangle {
                        visible: tile.showsMention
                        implicitWidth: 18
                        implicitHeight: 18
                        radius: 9
                        color: AppColors.primary
                        AppText { anchors.centerIn: parent; text: "@"; textFormat: Text.PlainText; font.pixelSize: 11; font.bold: true; color: "white" }
                    }
                    PulsingBadge {
                        active: tile.showsUnread && !tile.muted
                        color: AppColors.primary
                        borderRadius: 10
                        CircleLabel {
                            objectName: "unreadPill"
                            color: tile.muted ? AppColors.textSecondary : AppColors.primary
                            text: String(tile.unreadCount)
                            fontSize: 11
                            fontWeight: Font.Bold
                        }
                    }
                }
            }
        }
    }
}
