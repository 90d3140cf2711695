pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Dialogs.quickimpl as DialogsImpl
import OrvelId.L10n
import OrvelId.Theme
import OrvelId.Ui

// A row of Qt's own file dialog, in place of Qt's (FileDialogAdapter puts it there): the
// selected row stands out in the theme's colour and the focused one carries a ring, both of
// which a keyboard user can see (Qt's rows tint the selection barely); size and date read in
// the interface language. Enter chooses it like a double click (a folder opens); the arrows,
// Home, End and the page keys move through the list; Backspace goes up a folder.
DialogsImpl.FileDialogDelegate {
    id: row

    required property int index
    required property string fileName
    required property url fileUrl
    // Bytes; a number, as a file may be larger than an int holds.
    required property double fileSize
    required property date fileModified
    required property bool fileIsDir

    // The adapter, where the dialog takes several files: the files taken are the selection.
    property FileDialogAdapter picks: null

    readonly property string details: FileDialogSupport.rowDetails(row.fileSize, row.fileModified,
                                                                  row.fileIsDir)
                                      + L10n.retranslate

    objectName: "fileDialogDelegate" + row.index
    implicitWidth: Math.max(row.implicitBackgroundWidth + row.leftInset + row.rightInset,
                            row.implicitContentWidth + row.leftPadding + row.rightPadding)
    implicitHeight: Math.max(row.implicitBackgroundHeight + row.topInset + row.bottomInset,
                             row.implicitContentHeight + row.topPadding + row.bottomPadding)
    width: ListView.view ? ListView.view.width : implicitWidth
    highlighted: row.picks && row.picks.several
                 ? row.picks.shownSelected(row.fileUrl, row.ListView.isCurrentItem, row.picks.picksRevision)
                 : row.ListView.isCurrentItem
    file: row.fileUrl
    // The list is one Tab stop: its current row (the first while none is current); the arrows
    // move from there. A row keeps it while it holds the focus: Qt refuses to take a focused
    // item out of the Tab order (a warning each time the folder or the selection changed under
    // it).
    focusPolicy: row.ListView.isCurrentItem || row.activeFocus
                 || (row.index === 0 && row.ListView.view && row.ListView.view.currentIndex < 0)
                 ? Qt.StrongFocus : Qt.ClickFocus
    padding: 10
    leftPadding: 16
    rightPadding: 16
    spacing: 14

    Keys.onPressed: event => {
        // Backspace and Alt+Up go up a folder, as the dialog's up button does.
        if (event.key === Qt.Key_Backspace
                || (event.key === Qt.Key_Up && (event.modifiers & Qt.AltModifier))) {
            row.dialog.currentFolder = FileDialogSupport.parentFolder(row.dialog.currentFolder)
            event.accepted = true
            return
        }
        const view = row.ListView.view
        if (!view || view.count === 0)
            return
        const page = Math.max(1, Math.floor(view.height / row.height) - 1)
        let to = -1
        // The arrows here too: the client's list keys move the focus between a list's Tab
        // stops, and this list has one (its current row), so they went nowhere.
        if (event.key === Qt.Key_Up && !event.modifiers)
            to = Math.max(0, view.currentIndex - 1)
        else if (event.key === Qt.Key_Down && !event.modifiers)
            to = Math.min(view.count - 1, view.currentIndex + 1)
        else if (event.key === Qt.Key_Home)
            to = 0
        else if (event.key === Qt.Key_End)
            to = view.count - 1
        else if (event.key === Qt.Key_PageUp)
            to = Math.max(0, view.currentIndex - page)
        else if (event.key === Qt.Key_PageDown)
            to = Math.min(view.count - 1, view.currentIndex + page)
        if (to < 0)
            return
        // The focus first: a row that still has it cannot stop being a Tab stop, and would
        // stay one beside the new current row.
        const target = view.itemAtIndex(to)
        if (target)
            target.forceActiveFocus(Qt.OtherFocusReason)
        view.currentIndex = to
        view.positionViewAtIndex(to, ListView.Contain)
        event.accepted = true
    }

    contentItem: Row {
        spacing: row.spacing

        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.fileIsDir ? "folder" : "description"
            size: 22
            color: row.fileIsDir ? AppColors.primary : AppColors.textSecondary
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - 22 - row.spacing
            spacing: 2

            AppText {
                width: parent.width
                text: row.fileName
                elide: Text.ElideMiddle
                // The row's title in the text colour (the body style is the muted one).
                textStyle: "labelLarge"
            }
            AppText {
                width: parent.width
                text: row.details
                elide: Text.ElideRight
                textStyle: "bodySmall"
                color: AppColors.textSecondary
            }
        }
    }

    background: Rectangle {
        radius: 8
        color: row.highlighted
               ? Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.22)
               : row.hovered
                 ? Qt.rgba(AppColors.textPrimary.r, AppColors.textPrimary.g,
                           AppColors.textPrimary.b, 0.06)
                 : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: AppColors.primary
    }
}
