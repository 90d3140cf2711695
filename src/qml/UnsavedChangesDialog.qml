import QtQuick
import OrvelId.L10n

// Asked when the save that leaving an editor started failed (`text` says why): stay with the
// texts as typed, or leave without saving. Enter and Escape keep the page.
ConfirmDialog {
    objectName: "unsavedChangesDialog"
    confirmText: L10n.editorLeaveWithoutSaving
    cancelText: L10n.editorStay
    acceptName: "leaveWithoutSaving"
    cancelName: "stayInEditor"
}
