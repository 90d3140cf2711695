import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The actions of one conversation (long press or right-click on its row): pin or unpin,
// archive or unarchive, delete. `actions` is the view-model's actionsFor().
AppBottomSheet {
    id: sheet

    property var actions: ({})
    // Only unarchive, for the archived page.
    property bool unarchiveOnly: false
    signal pinToggled(string conversationId)
    signal archiveToggled(string conversationId)
    signal deleteAsked(var actions)

    objectName: "conversationActionsSheet"
    // Opens from a row's menu only, never from a drag at the window's edge.
    interactive: sheet.opened
    padding: 0
    topPadding: 20
    bottomPadding: 12

    component Entry: AppItemDelegate {
        id: entry
        property string iconName
        property color tint: AppColors.textPrimary
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 16
            AppIcon { name: entry.iconName; size: 22; color: entry.tint }
            AppText {
                Layout.fillWidth: true
                text: entry.text
                textFormat: Text.PlainText
                color: entry.tint
                font.pixelSize: 15
            }
        }
    }

    ColumnLayout {
        width: sheet.width
        spacing: 0
        AppText {
            visible: !sheet.unarchiveOnly
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 8
            text: sheet.actions.title ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        Entry {
            objectName: "pinAction"
            visible: !sheet.unarchiveOnly && !sheet.actions.archived
            iconName: "push_pin"
            text: sheet.actions.pinned ? L10n.messengerUnpin : L10n.messengerPin
            onClicked: { sheet.close(); sheet.pinToggled(sheet.actions.conversationId) }
        }
        Entry {
            objectName: "archiveAction"
            iconName: sheet.actions.archived ? "unarchive" : "archive"
            tint: sheet.unarchiveOnly ? "#22C55E" : AppColors.textPrimary
            text: sheet.actions.archived ? L10n.messengerUnarchive : L10n.messengerArchive
            onClicked: { sheet.close(); sheet.archiveToggled(sheet.actions.conversationId) }
        }
        Entry {
            objectName: "deleteAction"
            visible: !sheet.unarchiveOnly
            iconName: "delete"
            tint: "#EF5350"
            text: L10n.messengerDeleteChat
            onClicked: { sheet.close(); sheet.deleteAsked(sheet.actions) }
        }
    }
}
