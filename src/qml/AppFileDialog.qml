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
    // The folder it opens in; none keeps the dialog's own choice.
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
        if (String(root.currentFolder) !== "")
            dialog.currentFolder = root.currentFolder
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
        onAccepted: root.accepted(dialog.selectedFile)
        onRejected: root.rejected()
    }
}
