pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.GroupSettings

// A channel's name and description, its share section and, for the owner, its deletion.
Page {
    id: page
    objectName: "channelSettingsScreen"

    property var routePage
    required property ChannelSettingsViewModel viewModel
    readonly property ChannelSettingsViewModel vm: page.viewModel
    // The fields are filled once, when the channel has loaded.
    property bool filled: false

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.vm
        function onNotice(text) { SnackBar.show(page, text, true) }
        function onChanged() { page.fill() }
    }
    Component.onCompleted: page.fill()

    function fill() {
        if (page.filled || page.vm.loading || page.vm.error.length > 0)
            return
        nameField.text = page.vm.name
        descriptionField.text = page.vm.description
        page.filled = true
    }

    header: ToolBar {
        visible: !page.vm.loading
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "channelSettingsBack"
                visible: !!page.routePage
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.channelsSettings
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "channelSettingsSave"
                visible: page.vm.error.length === 0
                enabled: !page.vm.saving
                ToolTip.visible: hovered
                ToolTip.text: L10n.save
                onClicked: page.vm.save(nameField.text, descriptionField.text)
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    AppIcon {
                        anchors.centerIn: parent
                        visible: !page.vm.saving
                        name: "check"
                        size: 22
                        color: AppColors.primary
                    }
                    BusyIndicator {
                        anchors.fill: parent
                        visible: page.vm.saving
                        running: visible
                    }
                }
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.vm.loading
        running: visible
    }

    AppText {
        objectName: "channelSettingsError"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: !page.vm.loading && page.vm.error.length > 0
        horizontalAlignment: Text.AlignHCenter
        text: page.vm.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppColors.error
    }

    Flickable {
        anchors.fill: parent
        visible: !page.vm.loading && page.vm.error.length === 0
        contentHeight: form.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((page.width - width) / 2)
            y: 16
            width: Math.min(page.width - 32, 640)
            spacing: 12

            AppText {
                text: L10n.channelsNameLabel
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            TextField {
                id: nameField
                objectName: "channelNameField"
                Layout.fillWidth: true
                maximumLength: page.vm.nameLimit
            }
            AppText {
                Layout.alignment: Qt.AlignRight
                text: nameField.length + "/" + page.vm.nameLimit
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            AppText {
                text: L10n.channelsDescriptionLabel
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            TextArea {
                // Tab moves the focus on: this is no code field.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                id: descriptionField
                objectName: "channelDescriptionField"
                Layout.fillWidth: true
                Layout.maximumHeight: 4 * font.pixelSize * 1.5 + topPadding + bottomPadding
                wrapMode: TextEdit.Wrap
                onTextChanged: {
                    if (descriptionField.length > page.vm.descriptionLimit) {
                        const position = descriptionField.cursorPosition
                        descriptionField.text = page.vm.limited(descriptionField.text,
                                                                page.vm.descriptionLimit)
                        descriptionField.cursorPosition = Math.min(position, descriptionField.length)
                    }
                }
            }
            AppText {
                Layout.alignment: Qt.AlignRight
                text: descriptionField.length + "/" + page.vm.descriptionLimit
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            ConversationShareSection {
                Layout.fillWidth: true
                Layout.topMargin: 8
                vm: page.vm.share
            }
            Button {
                id: deleteButton
                objectName: "channelDelete"
                Layout.topMargin: 16
                Layout.fillWidth: true
                implicitHeight: 48
                visible: page.vm.isOwner
                enabled: !page.vm.deleting
                onClicked: deleteDialog.open()
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    AppIcon { name: "delete_outline"; size: 20; color: AppColors.error }
                    AppText {
                        text: L10n.channelsDelete
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppColors.error
                    }
                    Item { Layout.fillWidth: true }
                }
                background: Rectangle {
                    radius: 12
                    color: deleteButton.hovered ? AppColors.alpha(AppColors.error, 8) : "transparent"
                    border.width: 1
                    border.color: AppColors.error
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "channelDeleteDialog"
        title: L10n.channelsDelete
        text: L10n.channelsDeleteConfirm
        confirmText: L10n.channelsDelete
        cancelName: "channelDeleteCancel"
        acceptName: "channelDeleteConfirm"
        onAccepted: page.vm.deleteChannel()
    }
}
