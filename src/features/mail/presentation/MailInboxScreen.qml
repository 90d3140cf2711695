pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Mail

// The mail section: the mailbox address, the folder chips and the chosen folder's messages.
Page {
    id: page
    objectName: "mailInboxScreen"

    property RoutePage routePage
    required property MailInboxViewModel viewModel

    background: Rectangle { color: AppColors.background }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        implicitHeight: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                // Texts that fill the column's width: a layout whose items cannot grow stops
                // at its preferred width, whatever fillWidth says, and the row then spreads the
                // rest around it (the key button stood in the middle of the bar).
                AppText {
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: L10n.mailInboxTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                AppText {
                    objectName: "mailAddress"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    visible: text.length > 0
                    text: page.viewModel.address
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppColors.textSecondary
                }
            }
            ToolButton {
                objectName: "appPasswordsButton"
                onClicked: page.viewModel.openAppPasswords()
                contentItem: AppIcon { name: "vpn_key"; size: 22; color: AppColors.textPrimary }
            }
        }
    }

    component Chip: Rectangle {
        id: chip
        property string label
        property string iconName
        property bool selected: false
        signal tapped()
        signal held()
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 32
        radius: 16
        color: chip.selected ? AppColors.alpha(AppColors.primary, 18) : "transparent"
        border.width: 1
        border.color: chip.selected ? AppColors.primary : AppColors.border
        RowLayout {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            AppIcon {
                visible: chip.iconName.length > 0
                name: chip.iconName
                size: 16
                color: AppColors.textPrimary
            }
            AppText {
                text: chip.label
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textPrimary
            }
        }
        TapArea {
            anchors.fill: parent
            onActivated: chip.tapped()
            onPressAndHold: chip.held()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            objectName: "folderBar"
            visible: page.viewModel.folders.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            contentWidth: folderRow.implicitWidth + 32
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: folderRow
                x: 16
                y: 8
                spacing: 8
                Repeater {
                    model: page.viewModel.folders
                    delegate: Chip {
                        required property var modelData
                        objectName: "folderChip_" + modelData.path
                        label: modelData.label
                        selected: modelData.selected
                        onTapped: page.viewModel.selectFolder(modelData.path)
                        onHeld: {
                            if (modelData.custom) {
                                deleteFolderDialog.path = modelData.path
                                deleteFolderDialog.name = modelData.name
                                deleteFolderDialog.open()
                            }
                        }
                    }
                }
                Chip {
                    objectName: "newFolderChip"
                    iconName: "add"
                    label: L10n.mailNewFolder
                    onTapped: { newFolderField.text = ""; newFolderDialog.open() }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                anchors.centerIn: parent
                width: 36
                height: 36
                color: AppColors.primary
                visible: page.viewModel.view === MailInboxViewModel.Loading
                running: visible
            }

            ColumnLayout {
                objectName: "noAccountView"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: page.viewModel.view === MailInboxViewModel.NoAccount
                spacing: 12
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.mailNoAccountTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                FilledButton {
                    objectName: "chooseAddressButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.mailChooseAddress
                    onClicked: page.viewModel.chooseAddress()
                }
            }

            ColumnLayout {
                objectName: "retryView"
                anchors.centerIn: parent
                visible: page.viewModel.view === MailInboxViewModel.Failed
                spacing: 8
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "cloud_off"
                    size: 40
                    color: AppColors.textSecondary
                }
                Button {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: L10n.retry
                    onClicked: page.viewModel.refresh()
                }
            }

            AppText {
                objectName: "emptyInbox"
                anchors.centerIn: parent
                visible: page.viewModel.view === MailInboxViewModel.Empty
                text: L10n.mailInboxEmpty
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }

            ListView {
                id: list
                objectName: "mailList"
                anchors.fill: parent
                visible: page.viewModel.view === MailInboxViewModel.List
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                model: page.viewModel.messages
                onContentYChanged: list.checkEnd()
                onContentHeightChanged: list.checkEnd()
                function checkEnd() {
                    if (visible && contentHeight - (contentY - originY + height) < 200)
                        page.viewModel.loadMore()
                }

                PullToRefresh {
                    flickable: list
                    onRefresh: page.viewModel.refresh()
                }

                delegate: MailTile {
                    onOpened: page.viewModel.openMessage(uid)
                    onRemoved: page.viewModel.deleteMessage(uid)
                }
                // Below the rows: the spinner while a page loads, then room for the compose
                // button, which floats over the lower right corner where rows show their dates.
                footer: ListSlots.slot
                Item {
                    parent: list.footerItem
                    width: list.width
                    height: (page.viewModel.loadingMore ? 68 : 0)
                            + (composeButton.visible ? composeButton.height + 2 * composeButton.anchors.margins : 0)
                    Spinner {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 16
                        width: 36
                        height: 36
                        color: AppColors.primary
                        visible: page.viewModel.loadingMore
                        running: visible
                    }
                }
            }
        }
    }

    RoundButton {
        id: composeButton
        objectName: "composeButton"
        visible: page.viewModel.hasAccount
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        onClicked: page.viewModel.compose()
        background: Rectangle { radius: 28; color: AppColors.primary }
        contentItem: AppIcon { name: "edit"; size: 24; color: "white" }
    }

    AppDialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        parent: Overlay.overlay
        title: L10n.mailNewFolder
        onOpened: newFolderField.forceActiveFocus()
        defaultButton: newFolderSave
        contentItem: TextField {
            id: newFolderField
            implicitWidth: 320
            placeholderText: L10n.mailFolders
        }
        footer: DialogActions {
            TextButton {
                text: L10n.cancel
                onClicked: newFolderDialog.close()
            }
            TextButton {
                id: newFolderSave
                objectName: "newFolderSave"
                text: L10n.save
                onClicked: {
                    page.viewModel.createFolder(newFolderField.text)
                    newFolderDialog.close()
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteFolderDialog
        objectName: "deleteFolderDialog"
        property string path
        property string name
        parent: Overlay.overlay
        title: L10n.mailDeleteFolder
        text: deleteFolderDialog.name
        confirmText: L10n.delete
        acceptName: "deleteFolderConfirm"
        onAccepted: page.viewModel.deleteFolder(deleteFolderDialog.path)
    }
}
