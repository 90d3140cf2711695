import QtQuick
import OrvelId.Ui
import OrvelId.Messenger

// A message text longer than its bubble shows, read in the room tools' pieces.
TextPiecesSheet {
    id: sheet

    property ChatRoomTools tools
    property string messageId

    function show(messageId) {
        sheet.messageId = messageId
        sheet.piece = 0
        sheet.open()
    }

    pieceCount: sheet.tools && sheet.messageId.length > 0
                ? sheet.tools.textPieceCount(sheet.messageId) : 0
    pieceText: sheet.tools && sheet.messageId.length > 0
               ? sheet.tools.textPiece(sheet.messageId, sheet.piece) : ""
}
