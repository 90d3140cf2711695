import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// "Delete chat?": cancel sends nothing, delete asks the state holder to delete it.
AppDialog {
    id: dialog

    property var actions: ({})
    signal confirmed(string conversationId)

    objectName: "deleteChatDialog"
    asks: true
    title: L10n.messengerDeleteChatTitle
    width: Math.min(420, parent ? parent.width - 48 : 420)

    AppText {
        width: parent ? parent.width : implicitWidth
        text: dialog.actions.deleteText ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: AppColors.textPrimary
    }
    footer: DialogActions {
        TextButton {
            objectName: "deleteCancelButton"
            text: L10n.cancel
            onClicked: dialog.reject()
        }
        TextButton {
            objectName: "deleteConfirmButton"
            text: L10n.delete
            destructive: true
            onClicked: dialog.accept()
        }
    }
    onAccepted: dialog.confirmed(dialog.actions.conversationId)
}
