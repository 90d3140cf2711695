pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Mail

// One message: header, attachments and the plain-text body. The HTML part is never rendered,
// so nothing in a mail runs or loads from elsewhere.
Page {
    id: page
    objectName: "mailDetailScreen"

    property RoutePage routePage
    required property MailDetailViewModel viewModel
    readonly property bool loaded: page.viewModel.status === MailDetailViewModel.Loaded

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text) { SnackBar.show(page, text, false) }
        function onMoveTargetsReady(targets) {
            moveSheet.targets = targets
            moveSheet.open()
        }
    }

    component ActionButton: ToolButton {
        id: action
        property string iconName
        property string tip
        ToolTip.visible: hovered
        ToolTip.text: action.tip
        contentItem: AppIcon { name: action.iconName; size: 22; color: AppColors.textPrimary }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: page.viewModel.subject
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ActionButton {
                objectName: "replyButton"
                iconName: "reply"
                visible: page.loaded
                tip: L10n.mailReplyTooltip
                onClicked: page.viewModel.reply()
            }
            ActionButton {
                objectName: "moveButton"
                iconName: "drive_file_move"
                visible: page.loaded
                tip: L10n.mailMoveTo
                onClicked: page.viewModel.chooseMoveTarget()
            }
            ActionButton {
                objectName: "markUnreadButton"
                iconName: "mark_email_unread"
                visible: page.loaded
                tip: L10n.mailMarkUnread
                onClicked: page.viewModel.markUnread()
            }
            ActionButton {
                objectName: "deleteButton"
                iconName: "delete"
                visible: page.loaded
                tip: L10n.mailDeleteTooltip
                onClicked: page.viewModel.deleteMessage()
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.viewModel.status === MailDetailViewModel.Loading
        running: visible
    }

    AppIcon {
        objectName: "loadFailed"
        anchors.centerIn: parent
        visible: page.viewModel.status === MailDetailViewModel.Failed
        name: "cloud_off"
        size: 40
        color: AppColors.textSecondary
    }

    ColumnLayout {
        anchors.fill: parent
        visible: page.loaded
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 4
            AppText {
                objectName: "detailSender"
                Layout.fillWidth: true
                text: page.viewModel.sender
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: page.viewModel.toLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            AppText {
                text: page.viewModel.dateText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
        }

        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            visible: page.viewModel.attachments.length > 0
            spacing: 8
            Repeater {
                model: page.viewModel.attachments
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: "attachmentChip"
                    width: Math.min(chipRow.implicitWidth + 24, 260)
                    height: 32
                    radius: 16
                    color: "transparent"
                    border.width: 1
                    border.color: AppColors.border
                    RowLayout {
                        id: chipRow
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 4
                        AppIcon { name: "attach_file"; size: 16; color: AppColors.textPrimary }
                        AppText {
                            Layout.fillWidth: true
                            text: chip.modelData.filename
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: AppColors.textPrimary
                        }
                    }
                    TapArea {
                        anchors.fill: parent
                        onActivated: page.viewModel.openAttachment(chip.index)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppColors.border
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                // Tab moves the focus on: this is no code field.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                objectName: "mailBody"
                padding: 16
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: page.viewModel.body
                color: AppColors.textPrimary
                background: null
            }
        }
    }

    AppBottomSheet {
        id: moveSheet
        objectName: "moveSheet"
        property var targets: []
        parent: Overlay.overlay
        modal: true
        contentItem: ColumnLayout {
            spacing: 0
            AppText {
                Layout.margins: 24
                Layout.bottomMargin: 8
                text: L10n.mailMoveTo
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            LayoutRepeater {
                model: moveSheet.targets
                delegate: AppItemDelegate {
                    id: row
                    required property var modelData
                    objectName: "moveTarget_" + modelData.path
                    Layout.fillWidth: true
                    onClicked: {
                        moveSheet.close()
                        page.viewModel.moveTo(row.modelData.path)
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        AppIcon { name: row.modelData.icon; size: 22; color: AppColors.textPrimary }
                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.label
                            textFormat: Text.PlainText
                            color: AppColors.textPrimary
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }
}
