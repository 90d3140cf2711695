import QtQuick
import OrvelId.L10n

// Asked when the save that leaving an editor started failed or cannot be made (`text` says
// why): stay with the texts as typed, or leave without saving. Enter and Escape keep the page.
// `leaveChosen` comes once the question has gone, so the keyboard is back in the page that
// closes and goes on to what opened that page.
ConfirmDialog {
    id: dialog
    objectName: "unsavedChangesDialog"
    confirmText: L10n.editorLeaveWithoutSaving
    cancelText: L10n.editorStay
    acceptName: "leaveWithoutSaving"
    cancelName: "stayInEditor"

    signal leaveChosen()
    property bool leaving: false

    onAboutToShow: dialog.leaving = false
    onAccepted: dialog.leaving = true
    onClosed: {
        if (dialog.leaving) {
            dialog.leaving = false
            dialog.leaveChosen()
        }
    }
}
