pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A text too long for its bubble, one piece at a time: laying out the whole of a text someone
// else chose the length of would hold up the window and its memory. The owner gives the number
// of pieces and the piece shown (`pieceText`; with `pieceRich`, markup the owner escaped and
// linked itself) and follows `piece`.
AppBottomSheet {
    id: sheet
    objectName: "longTextSheet"

    property int pieceCount: 0
    property int piece: 0
    property string pieceText
    property bool pieceRich: false
    // A link of a rich piece was tapped: its href, as the owner wrote it.
    signal linkActivated(string link)

    interactive: sheet.opened
    openFraction: 0.85
    minFraction: 0.3
    maxFraction: 0.95

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: scroller.width
            contentHeight: pieceText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: pieceText
                objectName: "longTextPiece"
                width: scroller.width
                leftPadding: 16
                rightPadding: 16
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: sheet.pieceRich ? TextEdit.RichText : TextEdit.PlainText
                color: AppColors.textPrimary
                selectionColor: AppColors.accent
                font.pixelSize: 14
                text: sheet.pieceText
                onTextChanged: scroller.contentY = 0
                onLinkActivated: link => sheet.linkActivated(link)
                HoverHandler {
                    cursorShape: pieceText.hoveredLink.length > 0 ? Qt.PointingHandCursor
                                                                  : Qt.IBeamCursor
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "longTextPrevious"
                text: L10n.chatTextPrevious
                flat: true
                enabled: sheet.piece > 0
                onClicked: sheet.piece = sheet.piece - 1
            }
            AppText {
                objectName: "longTextPart"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                color: AppColors.textSecondary
                text: L10n.chatTextPart(sheet.piece + 1, sheet.pieceCount) + L10n.retranslate
            }
            Button {
                objectName: "longTextNext"
                text: L10n.chatTextNext
                flat: true
                enabled: sheet.piece + 1 < sheet.pieceCount
                onClicked: sheet.piece = sheet.piece + 1
            }
        }
    }
}
