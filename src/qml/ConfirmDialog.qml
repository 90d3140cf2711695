import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Ui

// The one confirmation dialog: a title, a plain-text question, Cancel and a confirming
// button (in the error colour when `destructive`). The confirming button accepts the dialog
// (`accepted`), Cancel, Escape and a click outside reject it. Enter presses the focused button.
AppDialog {
    id: dialog

    property string text
    property string confirmText
    property string cancelText: L10n.cancel
    property bool destructive: true
    // Names of the two buttons, for tests that press them.
    property string acceptName: "confirmAccept"
    property string cancelName: "confirmCancel"

    asks: true
    width: dialog.parent ? Math.min(dialog.parent.width - 48, 420) : 420

    contentItem: AppText {
        objectName: "confirmText"
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppColors.textSecondary
    }
    footer: DialogActions {
        TextButton {
            id: cancelButton
            objectName: dialog.cancelName
            text: dialog.cancelText
            onClicked: dialog.reject()
        }
        TextButton {
            id: acceptButton
            objectName: dialog.acceptName
            text: dialog.confirmText
            destructive: dialog.destructive
            onClicked: dialog.accept()
        }
    }
    defaultButton: acceptButton
    // A destructive question starts on Cancel, so a stray Enter never confirms it; another
    // starts on its confirming button.
    onOpened: KeyboardFocus.give(dialog.destructive ? cancelButton : acceptButton, true)
}
