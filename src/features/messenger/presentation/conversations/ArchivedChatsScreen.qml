pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// The archived conversations, above the list in the messenger section: swipe toward the
// start or the row's menu unarchives.
Page {
    id: page
    objectName: "archivedChatsScreen"

    property RoutePage routePage
    required property ArchivedChatsViewModel viewModel

    background: Rectangle { color: AppColors.background }
    // Takes the keys from the list below, so Esc reaches the section's shortcuts.
    focus: true
    Component.onCompleted: page.forceActiveFocus()

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "archiveBackButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                objectName: "archiveTitle"
                Layout.fillWidth: true
                text: page.viewModel.title
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    ColumnLayout {
        objectName: "archiveEmpty"
        anchors.centerIn: parent
        visible: page.viewModel.rows.count === 0
        spacing: 12
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "archive"; size: 64; color: AppColors.textSecondary }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.messengerArchiveEmpty
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
    }

    ListView {
        objectName: "archivedList"
        anchors.fill: parent
        clip: true
        model: page.viewModel.rows
        delegate: ConversationTile {
            id: row
            objectName: "arch_" + row.conversationId
            toEndEnabled: false
            onSwipedToStart: page.viewModel.unarchive(row.conversationId)
            onTapped: page.viewModel.openConversation(row.conversationId)
            onMenuRequested: {
                sheet.actions = { conversationId: row.conversationId, archived: true }
                sheet.open()
            }
        }
    }

    ConversationActionsSheet {
        id: sheet
        unarchiveOnly: true
        onArchiveToggled: (conversationId) => page.viewModel.unarchive(conversationId)
    }
}
