pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Conversations

// "Create Channel": a name (white space only keeps the dialog open) and an optional
// description; the creation runs after the dialog has closed.
AppDialog {
    id: dialog

    property NewChannelCreator creator

    objectName: "newChannelDialog"
    title: L10n.messengerCreateChannel
    width: Math.min(440, parent ? parent.width - 48 : 440)
    onAboutToShow: {
        nameField.text = ""
        descriptionField.text = ""
        nameField.forceActiveFocus()
    }

    function submit() {
        if (dialog.creator && dialog.creator.create(nameField.text, descriptionField.text))
            dialog.close()
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12
        DesktopTextField {
            id: nameField
            objectName: "channelNameField"
            Layout.fillWidth: true
            label: L10n.channelsNameLabel
            onAccepted: dialog.submit()
        }
        TextArea {
            // Tab moves the focus on: this is no code field.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            id: descriptionField
            objectName: "channelDescriptionField"
            Layout.fillWidth: true
            Layout.preferredHeight: 84
            placeholderText: L10n.messengerChannelDescription
            wrapMode: TextEdit.Wrap
            color: AppColors.textPrimary
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "channelCancelButton"
            text: L10n.cancel
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "channelCreateButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: L10n.create
            onClicked: dialog.submit()
            background: Rectangle { radius: 8; color: AppColors.primary }
            contentItem: Text {
                text: L10n.create
                textFormat: Text.PlainText
                color: "black"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
