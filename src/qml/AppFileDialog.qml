pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Dialogs
import OrvelId.L10n
import OrvelId.Ui

// The one way a page asks for a file: the desktop's own dialog when it offers one, Qt's
// otherwise. When no dialog can be shown, `failed` carries a message for the page (shown in its
// snack bar when `host` is set) and nothing opens; the page and what was typed in it stay.
Item {
    id: root

    property string title
    property var nameFilters: []
    // FileDialog.OpenFile or FileDialog.SaveFile.
    property int fileMode: FileDialog.OpenFile
    // The folder it opens in; none opens where the last file of its kind was picked (the
    // user's home, or pictures folder for pictures, at first).
    property url currentFolder
    // The page whose snack bar shows the error; none leaves it to `failed`.
    property Item host

    signal accepted(url file)
    signal rejected()
    signal failed(string message)

    // Opens the dialog; for saving, `suggestedName` is the file name it proposes.
    function open(suggestedName) {
        if (FileDialogSupport.unavailableReason() !== "") {
            root.failed(L10n.fileDialogUnavailable)
            if (root.host)
                SnackBar.show(root.host, L10n.fileDialogUnavailable, true)
            return
        }
        dialog.currentFolder = String(root.currentFolder) !== ""
                ? root.currentFolder : FileDialogSupport.folderFor(root.nameFilters)
        if (root.fileMode === FileDialog.SaveFile && suggestedName)
            dialog.selectedFile = dialog.currentFolder + "/" + suggestedName
        dialog.open()
    }
    function close() {
        dialog.close()
    }

    visible: false

    // Made with the page: Qt makes the dialog's own window or popup only when it opens.
    FileDialog {
        id: dialog
        objectName: "appFileDialog"
        title: root.title
        nameFilters: root.nameFilters
        fileMode: root.fileMode
        onAccepted: {
            FileDialogSupport.remember(root.nameFilters, dialog.selectedFile)
            root.accepted(dialog.selectedFile)
        }
        onRejected: root.rejected()
        // Enter picks the selected file wherever the focus is in the dialog, except in the
        // typed path: there Enter goes to the path typed.
        Shortcut {
            readonly property Item focused: root.Window.activeFocusItem
            context: Qt.ApplicationShortcut
            enabled: dialog.visible && !(focused && "echoMode" in focused)
            sequences: ["Return", "Enter"]
            onActivated: dialog.accept()
        }
    }
}
