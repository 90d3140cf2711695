pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import OrvelId.L10n
import OrvelId.Ui

// The one way the client asks for a file, for its pages and (through FileDialogs) its C++
// callers: the desktop's own dialog when it offers one, Qt's otherwise, fitted to the keyboard
// and the interface language (FileDialogAdapter). When no dialog can be shown, `failed` carries
// a message for the page (shown in its snack bar when `host` is set) and nothing opens; the
// page and what was typed in it stay.
Item {
    id: root

    property string title
    property var nameFilters: []
    // FileDialog.OpenFile, OpenFiles or SaveFile.
    property int fileMode: FileDialog.OpenFile
    // The folder it opens in; none opens where the last file of its kind was picked (the
    // user's home, or pictures folder for pictures, at first).
    property url currentFolder
    // The page whose snack bar shows the error; none leaves it to `failed`.
    property Item host
    // Every file of the last accept (a desktop's own dialog may give several); `accepted`
    // names the first.
    property list<url> chosenFiles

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
        root.openIn(String(root.currentFolder) !== ""
                    ? root.currentFolder : FileDialogSupport.folderFor(root.nameFilters),
                    suggestedName)
    }
    function openIn(folder, suggestedName) {
        dialog.currentFolder = folder
        const saving = root.fileMode === FileDialog.SaveFile
        // The name a desktop's own dialog proposes (Qt's takes it from the adapter); it also
        // replaces the last choice, which Qt's dialog would open at.
        if (saving && suggestedName)
            dialog.selectedFile = FileDialogSupport.fileIn(folder, suggestedName)
        dialog.open()
        adapter.opened(saving && suggestedName ? suggestedName : "")
    }
    function close() {
        dialog.close()
        if (replaceCheck.visible) {
            replaceCheck.answer = "closed"
            replaceCheck.close()
            root.rejected()
        }
    }
    function choose() {
        FileDialogSupport.remember(root.nameFilters, root.chosenFiles[0])
        root.accepted(root.chosenFiles[0])
    }

    visible: false

    // Made with the page: Qt makes the dialog's own window or popup only when it opens.
    FileDialog {
        id: dialog
        objectName: "appFileDialog"
        title: root.title
        // Without filters of its own it shows every file, under a name the user reads (Qt's
        // own list would be empty).
        nameFilters: root.nameFilters.length > 0 ? root.nameFilters
                                                 : [L10n.fileDialogAllFiles + " (*)"]
        fileMode: root.fileMode
        acceptLabel: root.fileMode === FileDialog.SaveFile ? L10n.save : L10n.fileDialogOpen
        rejectLabel: L10n.cancel
        onAccepted: {
            root.chosenFiles = adapter.chosenFiles()
            if (root.chosenFiles.length === 0) {
                root.rejected()
                return
            }
            // Qt's dialog replaces a file it is given without asking.
            const replaced = root.fileMode === FileDialog.SaveFile && adapter.qtDialog()
                    ? FileDialogSupport.replacedName(root.chosenFiles[0]) : ""
            if (replaced !== "") {
                replaceCheck.fileName = replaced
                replaceCheck.answer = ""
                replaceCheck.open()
                return
            }
            root.choose()
        }
        onRejected: root.rejected()
    }

    // Before a save replaces a file: Replace saves over it, Cancel goes back to the dialog in
    // the same folder with the name kept.
    ConfirmDialog {
        id: replaceCheck
        objectName: "fileReplaceCheck"
        property string fileName
        // "replace", "cancel" (Cancel, Escape, a click outside), "closed" (by the page).
        property string answer
        parent: Overlay.overlay
        text: L10n.fileDialogReplaceQuestion(replaceCheck.fileName) + L10n.retranslate
        confirmText: L10n.fileDialogReplace
        acceptName: "fileReplaceAccept"
        cancelName: "fileReplaceCancel"
        onAccepted: replaceCheck.answer = "replace"
        onRejected: {
            if (replaceCheck.answer === "")
                replaceCheck.answer = "cancel"
        }
        // Once it has closed, so that the focus it gives back lands in the dialog, not on the
        // page.
        onClosed: {
            if (replaceCheck.answer === "replace")
                root.choose()
            else if (replaceCheck.answer === "cancel")
                root.openIn(FileDialogSupport.parentFolder(root.chosenFiles[0]),
                            replaceCheck.fileName)
        }
    }

    FileDialogAdapter {
        id: adapter
        dialog: dialog
        rowSource: Qt.resolvedUrl("FileDialogRow.qml")
    }
}
