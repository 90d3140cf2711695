pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Messenger

// A conversation's pinned messages; a row closes the page with its message id.
Page {
    id: page
    objectName: "pinnedMessagesScreen"

    property RoutePage routePage
    required property PinnedMessagesController viewModel

    background: Rectangle { color: AppColors.background }

    header: ToolBar {
        background: Rectangle { color: AppColors.surface }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "pinnedBack"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.pinnedMessagesTitle
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            Button {
                objectName: "unpinAll"
                visible: page.viewModel.canUnpin
                flat: true
                text: L10n.unpinAllAction
                onClicked: {
                    if (page.viewModel.beginUnpinAll())
                        confirm.open()
                }
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        visible: page.viewModel.loading
    }
    AppText {
        objectName: "noPinned"
        anchors.centerIn: parent
        visible: !page.viewModel.loading && page.viewModel.rows.length === 0
        text: L10n.noPinnedMessages
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }
    ListView {
        id: list
        objectName: "pinnedList"
        anchors.fill: parent
        visible: !page.viewModel.loading
        model: page.viewModel.rows
        delegate: AppItemDelegate {
            id: row
            required property var modelData
            objectName: "pinnedRow_" + row.modelData.messageId
            width: list.width
            onClicked: page.viewModel.choose(row.modelData.messageId)
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText { Layout.fillWidth: true; text: row.modelData.sender; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: AppColors.textPrimary }
                    AppText { Layout.fillWidth: true; text: row.modelData.preview; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; color: AppColors.textSecondary }
                }
                ToolButton {
                    objectName: "unpin"
                    visible: page.viewModel.canUnpin
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.unpinAction
                    onClicked: page.viewModel.unpin(row.modelData.messageId)
                    contentItem: AppIcon { name: "close"; size: 20; color: AppColors.textSecondary }
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppColors.alpha(AppColors.textSecondary, 15) }
        }
    }

    AppDialog {
        id: confirm
        objectName: "unpinAllDialog"
        asks: true
        parent: Overlay.overlay
        title: L10n.unpinAllAction
        property bool yes: false
        onAboutToShow: confirm.yes = false
        onClosed: page.viewModel.finishUnpinAll(confirm.yes)
        AppText { text: L10n.unpinAllConfirm; textFormat: Text.PlainText; color: AppColors.textPrimary }
        footer: DialogActions {
            TextButton { text: L10n.cancel; onClicked: confirm.close() }
            TextButton {
                objectName: "confirmUnpinAll"
                text: L10n.unpinAllAction
                destructive: true
                onClicked: { confirm.yes = true; confirm.close() }
            }
        }
    }
}
