pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// One message's actions (`actions` is ChatRoomTools.actionsFor): quick reactions, then the
// entries it has. Every entry closes the sheet first, then acts.
AppBottomSheet {
    id: sheet
    objectName: "messageActionsSheet"

    required property ChatRoomController room
    property var actions: ({})
    readonly property string messageId: sheet.actions.messageId ?? ""
    signal infoAsked(string messageId)
    signal deleteAsked(string messageId, bool forEveryone)

    interactive: sheet.opened
    padding: 0
    topPadding: 24
    bottomPadding: 12

    component Entry: AppItemDelegate {
        id: entry
        property string iconName
        property color tint: AppColors.textPrimary
        property color iconTint: AppColors.textSecondary
        signal act()
        Layout.fillWidth: true
        height: visible ? implicitHeight : 0
        onClicked: entry.act()
        contentItem: RowLayout {
            spacing: 16
            AppIcon { name: entry.iconName; size: 22; color: entry.iconTint }
            AppText { Layout.fillWidth: true; text: entry.text; textFormat: Text.PlainText; color: entry.tint; font.pixelSize: 15 }
        }
    }

    ColumnLayout {
        // A menu: the arrows move between the reactions and the entries.
        readonly property bool menuKeys: true
        width: sheet.width
        spacing: 0
        Row {
            objectName: "quickReactions"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            visible: (sheet.actions.quickReactions ?? []).length > 0
            spacing: 8
            Repeater {
                model: sheet.actions.quickReactions ?? []
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    objectName: "reaction_" + chip.modelData.emoji
                    width: 44
                    height: 44
                    onClicked: { sheet.close(); sheet.room.react(sheet.messageId, chip.modelData.emoji) }
                    background: Rectangle {
                        radius: 22
                        color: chip.modelData.own ? AppColors.alpha(AppColors.accent, 20) : AppColors.alpha(AppColors.textSecondary, 10)
                    }
                    contentItem: AppText { text: chip.modelData.emoji; textFormat: Text.PlainText; font.family: "Noto Color Emoji"; font.pixelSize: 24; lineHeight: 1.0; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                }
            }
        }
        Rectangle { visible: (sheet.actions.quickReactions ?? []).length > 0; Layout.fillWidth: true; height: 1; color: AppColors.alpha(AppColors.textSecondary, 20) }
        Entry {
            objectName: "actionReply"; visible: !!sheet.actions.reply; iconName: "reply"
            text: L10n.chatReply; tint: AppColors.accent; iconTint: AppColors.accent
            onAct: { sheet.close(); sheet.room.reply(sheet.messageId) }
        }
        Entry {
            objectName: "actionSelect"; visible: !!sheet.actions.select; iconName: "checklist"
            text: L10n.chatSelect
            onAct: { sheet.close(); sheet.room.toggleSelect(sheet.messageId) }
        }
        Entry {
            objectName: "actionPin"; visible: !!sheet.actions.pin
            iconName: sheet.actions.pinned ? "push_pin" : "push_pin"
            text: sheet.actions.pinned ? L10n.unpinAction : L10n.pinAction
            tint: AppColors.accent; iconTint: AppColors.accent
            onAct: { sheet.close(); sheet.room.tools.togglePin(sheet.messageId) }
        }
        Entry {
            objectName: "actionInfo"; visible: !!sheet.actions.info; iconName: "info"
            text: L10n.messageInfo
            onAct: { sheet.close(); sheet.infoAsked(sheet.messageId) }
        }
        Entry {
            objectName: "actionEdit"; visible: !!sheet.actions.edit; iconName: "edit"
            text: L10n.chatEdit; tint: AppColors.accent; iconTint: AppColors.accent
            onAct: { sheet.close(); sheet.room.tools.editRequested(sheet.messageId) }
        }
        Entry {
            objectName: "actionCopy"; visible: !!sheet.actions.copy; iconName: "content_copy"
            text: L10n.chatCopy
            onAct: { sheet.close(); sheet.room.tools.copyMessage(sheet.messageId) }
        }
        Entry {
            objectName: "actionSave"; visible: !!sheet.actions.save; iconName: "download"
            text: L10n.chatSaveMedia
            onAct: { sheet.close(); sheet.room.tools.saveFile(sheet.messageId) }
        }
        Entry {
            objectName: "actionForward"; visible: !!sheet.actions.forward; iconName: "forward"
            text: L10n.chatForward
            onAct: { sheet.close(); sheet.room.tools.showForwardPicker([sheet.messageId]) }
        }
        Entry {
            objectName: "actionDelete"; iconName: "delete"
            text: L10n.delete; tint: "#EF5350"; iconTint: "#EF5350"
            onAct: { sheet.close(); deleteSheet.open() }
        }
    }

    // Deleting asks once more: for me, or for everyone on one's own messages.
    AppBottomSheet {
        id: deleteSheet
        objectName: "deleteMessageSheet"
        parent: sheet.parent
        interactive: deleteSheet.opened
        padding: 0
        topPadding: 24
        bottomPadding: 12
        // Opened from the keyboard, the keys start on its first entry with the ring, as in
        // any menu sheet; opened by the mouse, on the sheet itself.
        ColumnLayout {
            id: deleteEntries
            readonly property bool menuKeys: true
            width: deleteSheet.width
            spacing: 0
            AppText {
                Layout.leftMargin: 20
                Layout.bottomMargin: 8
                text: L10n.chatDeleteMessage
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Bold
                color: AppColors.textPrimary
            }
            AppItemDelegate {
                objectName: "deleteForMe"
                Layout.fillWidth: true
                onClicked: { deleteSheet.close(); sheet.deleteAsked(sheet.messageId, false) }
                contentItem: RowLayout {
                    spacing: 16
                    AppIcon { name: "delete"; size: 22; color: "#EF5350" }
                    AppText { Layout.fillWidth: true; text: L10n.chatDeleteForMe; textFormat: Text.PlainText; color: "#EF5350"; font.pixelSize: 15 }
                }
            }
            AppItemDelegate {
                objectName: "deleteForEveryone"
                Layout.fillWidth: true
                visible: !!sheet.actions.deleteForEveryone
                onClicked: { deleteSheet.close(); sheet.deleteAsked(sheet.messageId, true) }
                contentItem: RowLayout {
                    spacing: 16
                    AppIcon { name: "delete_forever"; size: 22; color: "#EF5350" }
                    AppText { Layout.fillWidth: true; text: L10n.chatDeleteForEveryone; textFormat: Text.PlainText; color: "#EF5350"; font.pixelSize: 15 }
                }
            }
        }
    }
}
