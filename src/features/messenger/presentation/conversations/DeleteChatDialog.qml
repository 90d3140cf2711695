import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// "Delete chat?": cancel sends nothing, delete asks the state holder to delete it.
AppDialog {
    id: dialog

    property var actions: ({})
    signal confirmed(string conversationId)

    objectName: "deleteChatDialog"
    title: L10n.messengerDeleteChatTitle
    width: Math.min(420, parent ? parent.width - 48 : 420)

    AppText {
        width: parent ? parent.width : implicitWidth
        text: dialog.actions.deleteText ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: AppColors.textPrimary
    }
    footer: DialogButtonBox {
        Button {
            objectName: "deleteCancelButton"
            text: L10n.cancel
            flat: true
            DialogButtonBox.buttonRole: Dialog.RejectRole
        }
        Button {
            objectName: "deleteConfirmButton"
            text: L10n.delete
            flat: true
            Material.foreground: "#EF5350"
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }
    onAccepted: dialog.confirmed(dialog.actions.conversationId)
}
