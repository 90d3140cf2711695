pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// A video note in the message list: no bubble around it, only the sender's name in groups,
// the round player and under it the time with the own note's mark, on the sender's side.
Item {
    id: note

    required property string messageId
    required property string fileUrl
    required property string thumbnailUrl
    required property bool isMe
    required property bool showSenderName
    required property string senderLabel
    required property color senderColor
    required property string timeText
    // DeliveryMark as int: 1 pending (clock), 4 acknowledged (two checks); 0 on others' notes.
    required property int deliveryMark
    property ChatRoomMedia media: null
    // Off while messages are being selected: a tap then selects instead of playing.
    property bool interactive: true
    // The keyboard on the note: Enter or Space (the list plays it or selects it), any other
    // key for the menu key's test.
    signal keyActivated()
    signal keyMenu(var event)

    function toggle() {
        if (circle.player)
            circle.player.toggle()
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        x: note.isMe ? note.width - column.width - 12 : 12
        spacing: 4

        AppText {
            objectName: "senderName"
            Layout.alignment: note.isMe ? Qt.AlignRight : Qt.AlignLeft
            Layout.maximumWidth: circle.implicitWidth
            visible: !note.isMe && note.showSenderName && note.senderLabel.length > 0
            text: note.senderLabel
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Bold
            color: note.senderColor
            elide: Text.ElideRight
        }
        VideoNoteCirclePlayerView {
            id: circle
            objectName: "videoNote"
            Layout.alignment: note.isMe ? Qt.AlignRight : Qt.AlignLeft
            size: 200
            interactive: note.interactive
            player: note.media ? note.media.videoNotePlayer(note.fileUrl, note.messageId, note.thumbnailUrl) : null
            // Tab reaches the note as it does a bubble.
            activeFocusOnTab: true
            Keys.onReturnPressed: note.keyActivated()
            Keys.onEnterPressed: note.keyActivated()
            Keys.onSpacePressed: note.keyActivated()
            Keys.onPressed: event => note.keyMenu(event)
        }
        RowLayout {
            objectName: "videoNoteMeta"
            Layout.alignment: note.isMe ? Qt.AlignRight : Qt.AlignLeft
            spacing: 4
            AppText {
                objectName: "videoNoteTime"
                text: note.timeText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
            AppIcon {
                objectName: "deliveryMark"
                visible: note.deliveryMark > 0
                name: note.deliveryMark === 1 ? "schedule" : "done_all"
                property string mark: note.deliveryMark === 1 ? "pending" : "delivered"
                size: 14
                color: AppColors.textSecondary
            }
        }
    }
}
