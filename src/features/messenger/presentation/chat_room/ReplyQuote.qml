pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// The quoted message above a reply: its sender and up to two lines of it; a tap asks to show
// the original.
Item {
    id: quote
    // {id, senderName, preview, deleted}
    property var reply: ({})
    property bool isMe: false
    signal tapped(string messageId)

    objectName: "replyQuote"
    implicitHeight: column.implicitHeight + 8
    implicitWidth: column.implicitWidth + 14

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: quote.isMe ? Qt.rgba(1, 1, 1, 0.12) : AppColors.alpha(AppColors.accent, 10)
    }
    Rectangle {
        width: 3
        height: parent.height
        radius: 1.5
        color: quote.isMe ? AppColors.textPrimary : AppColors.accent
    }
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.leftMargin: 9
        anchors.right: parent.right
        anchors.rightMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        AppText {
            Layout.fillWidth: true
            // A long name widens the quote (and its bubble) by no more than this.
            Layout.preferredWidth: Math.min(implicitWidth, 240)
            visible: text.length > 0
            text: quote.reply.senderName ?? ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: quote.isMe ? "white" : AppColors.accent
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppText {
            Layout.fillWidth: true
            text: quote.reply.preview ?? ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.italic: quote.reply.deleted === true
            color: quote.isMe ? Qt.rgba(1, 1, 1, 0.75) : AppColors.textSecondary
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
    }
    TapHandler {
        onTapped: quote.tapped(quote.reply.id ?? "")
    }
}
