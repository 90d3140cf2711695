pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// The room's sheets and dialogs: mute durations, channel and selection confirmations, the
// forward picker, message actions and information, and the save dialog.
Item {
    id: layer

    required property ChatRoomController room
    readonly property ChatRoomTools tools: layer.room.tools
    // Where snack bars show.
    required property Item context

    function askDeleteSelection(count) {
        selectionDialog.count = count
        selectionDialog.open()
    }
    function askUnsubscribe() {
        channelDialog.kind = "unsubscribe"
        channelDialog.open()
    }

    Connections {
        target: layer.room
        function onMessageActionsRequested(messageId) {
            actionsSheet.actions = layer.tools.actionsFor(messageId)
            actionsSheet.open()
        }
    }
    Connections {
        target: layer.tools
        function onNotice(text, error) { SnackBar.show(layer.context, text, error) }
        function onMuteSheetRequested() { muteSheet.open() }
        function onChannelConfirmRequested(kind) {
            channelDialog.kind = kind
            channelDialog.open()
        }
        function onForwardPickerRequested() { forwardSheet.open() }
        function onWholeTextRequested(messageId) { longTextSheet.show(messageId) }
        function onSaveDialogRequested(name) {
            saveDialog.open(name)
        }
    }

    MuteDurationSheet {
        id: muteSheet
        parent: Overlay.overlay
        tools: layer.tools
    }
    ForwardPickerSheet {
        id: forwardSheet
        parent: Overlay.overlay
        tools: layer.tools
    }
    MessageActionsSheet {
        id: actionsSheet
        parent: Overlay.overlay
        room: layer.room
        onInfoAsked: (messageId) => {
            infoSheet.info = layer.tools.messageInfo(messageId)
            infoSheet.open()
        }
        onDeleteAsked: (messageId, forEveryone) => layer.tools.deleteMessage(messageId, forEveryone)
    }
    MessageInfoSheet {
        id: infoSheet
        parent: Overlay.overlay
    }
    LongTextSheet {
        id: longTextSheet
        parent: Overlay.overlay
        tools: layer.tools
    }

    // Yes only from the confirming button.
    AppDialog {
        id: channelDialog
        objectName: "channelConfirmDialog"
        asks: true
        parent: Overlay.overlay
        property string kind: "unsubscribe"
        title: channelDialog.kind === "delete" ? L10n.channelsDelete : L10n.channelsUnsubscribe
        AppText {
            text: channelDialog.kind === "delete" ? L10n.channelsDeleteConfirm : L10n.channelsUnsubscribe
            textFormat: Text.PlainText
            color: AppColors.textPrimary
        }
        footer: DialogActions {
            TextButton { objectName: "channelCancel"; text: L10n.cancel; onClicked: channelDialog.close() }
            TextButton {
                objectName: "channelConfirm"
                text: channelDialog.kind === "delete" ? L10n.channelsDelete : L10n.channelsUnsubscribe
                destructive: true
                onClicked: {
                    channelDialog.close()
                    if (channelDialog.kind === "delete")
                        layer.tools.deleteChannelConfirmed()
                    else
                        layer.tools.unsubscribeConfirmed()
                }
            }
        }
    }
    AppDialog {
        id: selectionDialog
        objectName: "deleteSelectionDialog"
        asks: true
        parent: Overlay.overlay
        property int count: 0
        title: L10n.chatDeleteMessage
        AppText { text: L10n.selectedCount(selectionDialog.count); textFormat: Text.PlainText; color: AppColors.textPrimary }
        footer: DialogActions {
            TextButton { objectName: "selectionCancel"; text: L10n.cancel; onClicked: selectionDialog.close() }
            TextButton {
                objectName: "selectionConfirm"
                text: L10n.delete
                destructive: true
                onClicked: { selectionDialog.close(); layer.tools.deleteSelectionConfirmed() }
            }
        }
    }
    AppFileDialog {
        id: saveDialog
        objectName: "saveFileDialog"
        fileMode: FileDialog.SaveFile
        onAccepted: file => layer.tools.saveChosen(file)
        onRejected: layer.tools.saveCancelled()
        onFailed: message => { layer.tools.saveCancelled(); SnackBar.show(layer.context, message, true) }
    }
}
