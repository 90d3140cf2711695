pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.AssistantChat

// The assistant conversation: stored messages, the voice lines not yet stored, and a
// "thinking" row while a turn runs, growing upwards from the bottom.
Item {
    id: feed
    objectName: "assistantChatFeed"

    required property AssistantChatFeedModel model
    signal actionTapped(int row)
    signal linkTapped(int row, string href)
    signal fileTapped(string url, string name)
    // A link in a piece of a long message's whole text.
    signal pieceLinkTapped(string messageId, int piece, string href)
    signal retry()

    Spinner {
        anchors.centerIn: parent
        implicitWidth: 28
        implicitHeight: 28
        color: AppColors.primary
        visible: feed.model.loading
        running: visible
    }
    ColumnLayout {
        objectName: "assistantChatError"
        anchors.centerIn: parent
        visible: feed.model.showError
        spacing: 12
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.assistantError
        }
        Button {
            objectName: "assistantChatRetry"
            Layout.alignment: Qt.AlignHCenter
            icon.name: "view-refresh"
            text: L10n.retry
            onClicked: feed.retry()
        }
    }
    AppText {
        objectName: "assistantChatEmpty"
        anchors.centerIn: parent
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: feed.model.showEmpty
        text: L10n.assistantEmptyHint
        font.pixelSize: 15
        color: AppColors.alpha(AppColors.textPrimary, 60)
    }
    ListView {
        id: list
        objectName: "assistantChatList"
        anchors.fill: parent
        visible: !feed.model.loading && !feed.model.showError && !feed.model.showEmpty
        verticalLayoutDirection: ListView.BottomToTop
        topMargin: 8
        bottomMargin: 8
        spacing: 6
        clip: true
        model: feed.model
        delegate: Item {
            id: row
            required property int index
            required property int kind
            required property bool assistant
            required property string text
            required property string html
            required property bool cut
            required property string key
            required property string time
            required property string fileUrl
            required property string fileName
            required property string fileSize
            required property bool downloading
            required property int downloadPercent
            required property bool downloadFailed
            required property bool hasAction
            required property string actionTitle
            required property string actionIcon

            width: ListView.view.width
            implicitHeight: row.kind === AssistantChatFeedModel.Typing ? typingRow.implicitHeight
                          : row.kind === AssistantChatFeedModel.Pending ? pendingRow.implicitHeight
                          : storedRow.implicitHeight
            // One of the three, by the row's kind (a bound component cannot go through a Loader).
            AssistantTypingRow {
                id: typingRow
                width: parent.width
                visible: row.kind === AssistantChatFeedModel.Typing
                label: L10n.assistantTyping
            }
            PendingReplicaBubble {
                id: pendingRow
                width: parent.width
                visible: row.kind === AssistantChatFeedModel.Pending
                assistant: row.assistant
                text: row.kind === AssistantChatFeedModel.Pending ? row.text : ""
            }
            AssistantChatMessageRow {
                id: storedRow
                width: parent.width
                visible: row.kind === AssistantChatFeedModel.Message
                assistant: row.assistant
                text: row.text
                html: row.html
                cut: row.cut
                time: row.time
                fileUrl: row.fileUrl
                fileName: row.fileName
                fileSize: row.fileSize
                downloading: row.downloading
                downloadPercent: row.downloadPercent
                downloadFailed: row.downloadFailed
                hasAction: row.hasAction
                actionTitle: row.actionTitle
                actionIcon: row.actionIcon
                onActionTapped: feed.actionTapped(row.index)
                onLinkTapped: href => feed.linkTapped(row.index, href)
                onFileTapped: feed.fileTapped(row.fileUrl, row.fileName)
                onWholeTextTapped: wholeText.show(row.key)
            }
        }
    }
    // A long message's whole text, one piece at a time.
    TextPiecesSheet {
        id: wholeText
        objectName: "assistantWholeText"
        property string messageId

        function show(messageId) {
            wholeText.messageId = messageId
            wholeText.piece = 0
            wholeText.open()
        }

        parent: Overlay.overlay
        pieceCount: wholeText.messageId.length > 0
                    ? feed.model.textPieceCount(wholeText.messageId) : 0
        pieceText: wholeText.messageId.length > 0
                   ? feed.model.textPieceShown(wholeText.messageId, wholeText.piece) : ""
        pieceRich: wholeText.messageId.length > 0
                   && feed.model.textPieceRich(wholeText.messageId, wholeText.piece)
        onLinkActivated: link => feed.pieceLinkTapped(wholeText.messageId, wholeText.piece, link)
        onClosed: wholeText.messageId = ""
    }
}
