pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// One row of the message list: the day and unread dividers above it, then a system line, a
// video note (no bubble around it) or a bubble with its sender, forwarded line, quote,
// content, meta row and reactions. Rows are reused as the list scrolls, so everything comes
// from the row's roles.
Item {
    id: row

    required property int index
    required property string messageId
    required property string content
    required property string transport
    required property bool isEdited
    required property bool isSystem
    required property int kind
    required property bool isMe
    required property bool showSenderName
    required property bool isLastInGroup
    required property bool firstOfDay
    required property string dayLabel
    required property bool isUnreadAnchor
    required property string senderLabel
    required property color senderColor
    required property int deliveryMark
    required property var reactionGroups
    required property string timeText
    required property var contactCard
    required property string systemText
    required property bool isMissedCall
    required property var callInvite
    required property var quote
    required property string forwardedFromName
    required property bool isSearchMatch
    required property bool isCurrentSearchMatch
    required property bool isSelected
    required property string fileLabel
    required property bool canReply
    required property string fileUrl
    required property string fileName
    required property int fileSize
    required property string thumbnailMediumUrl
    required property bool contentCut

    property ChatRoomController room
    property ListView list

    // What share of the row the list shows; above 0.6 another's message counts as seen.
    readonly property real visibleFraction: {
        if (!row.list || row.height <= 0)
            return 0
        const top = Math.max(row.y, row.list.contentY)
        const bottom = Math.min(row.y + row.height, row.list.contentY + row.list.height)
        return Math.max(0, bottom - top) / row.height
    }
    readonly property bool seen: row.visibleFraction > 0.6 && !!row.room && row.room.active && !row.isMe
    onSeenChanged: if (row.seen) row.room.messageSeen(row.messageId)
    onMessageIdChanged: if (row.seen) row.room.messageSeen(row.messageId)

    readonly property bool selectionMode: !!row.room && row.room.selectionMode
    readonly property real maxBubbleWidth: row.width * 0.75
    readonly property bool isVideoNote: row.kind === 1

    objectName: "message_" + row.messageId
    width: row.list ? row.list.width : 400
    height: column.implicitHeight

    SwipeReply {
        id: swipe
        onReplied: if (row.canReply) row.room.reply(row.messageId)
    }

    ColumnLayout {
        id: column
        width: row.width
        spacing: 0

        DateSeparator {
            Layout.fillWidth: true
            visible: row.firstOfDay
            label: row.dayLabel
        }
        UnreadSeparator {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            visible: row.isUnreadAnchor
        }
        // What the analyst did for the reply below.
        AnalystSeamWidget {
            id: seam
            Layout.leftMargin: 12
            Layout.topMargin: 4
            text: row.room && row.isSystem ? row.room.seamText(row.messageId, row.room.analystRevision) : ""
            visible: seam.text.length > 0
        }

        SystemMessageView {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            visible: row.kind === 0
            text: row.systemText
            timeText: row.timeText
            isMe: row.isMe
            missedCall: row.isMissedCall
            callInvite: row.callInvite
            onCallBack: row.room.callBack(row.messageId)
            onAcceptInvite: row.room.acceptCallInvite(row.messageId)
            onRejectInvite: row.room.rejectCallInvite()
        }

        // The bubble with its reactions, or a video note, on the selection band.
        Item {
            id: band
            Layout.fillWidth: true
            visible: row.kind !== 0
            implicitHeight: !visible ? 0
                            : row.isVideoNote ? noteHost.implicitHeight + 6
                            : bubbleColumn.implicitHeight + (row.isLastInGroup ? 8 : 2)

            Rectangle {
                objectName: "selectionBand"
                anchors.fill: parent
                visible: row.isSelected
                color: AppColors.alpha(AppColors.accent, 16)
            }

            AppIcon {
                objectName: "replyArrow"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: swipe.offset > 4
                opacity: swipe.arrowOpacity
                name: "reply"
                size: 20
                color: AppColors.accent
            }

            // Made only for video notes: their player is not wanted on other rows.
            ComponentHost {
                id: noteHost
                width: band.width
                component: row.isVideoNote ? videoNoteView : null
            }
            Component {
                id: videoNoteView
                VideoNoteMessage {
                    messageId: row.messageId
                    fileUrl: row.fileUrl
                    thumbnailUrl: row.thumbnailMediumUrl
                    isMe: row.isMe
                    showSenderName: row.showSenderName
                    senderLabel: row.senderLabel
                    senderColor: row.senderColor
                    timeText: row.timeText
                    deliveryMark: row.deliveryMark
                    media: row.room ? row.room.media : null
                    interactive: !row.selectionMode
                }
            }

            ColumnLayout {
                id: bubbleColumn
                visible: !row.isVideoNote
                x: (row.isMe ? band.width - width - 12 : 12) + swipe.offset * 0.65
                width: Math.min(row.maxBubbleWidth, Math.max(box.implicitWidth, reactions.implicitWidth))
                spacing: 2

                Rectangle {
                    id: box
                    objectName: "bubble"
                    Layout.alignment: row.isMe ? Qt.AlignRight : Qt.AlignLeft
                    Layout.maximumWidth: row.maxBubbleWidth
                    implicitWidth: Math.min(row.maxBubbleWidth, inner.implicitWidth + 24)
                    implicitHeight: inner.implicitHeight + 16
                    radius: 18
                    color: row.isCurrentSearchMatch ? (row.isMe ? "#1E3A5F" : Qt.rgba(1, 0.757, 0.027, 0.25))
                                                    : (row.isMe ? "#2563EB" : AppColors.card)
                    gradient: row.isMe && !row.isCurrentSearchMatch ? ownGradient : null
                    border.width: row.isCurrentSearchMatch ? 2 : (row.isSearchMatch ? 1 : 0)
                    border.color: row.isCurrentSearchMatch ? "#FFC107" : Qt.rgba(1, 0.757, 0.027, 0.5)

                    Gradient {
                        id: ownGradient
                        orientation: Gradient.Vertical
                        GradientStop { position: 0; color: "#2563EB" }
                        GradientStop { position: 1; color: "#1E3A5F" }
                    }
                    // The lower corner on the sender's side is sharp on a run's last bubble.
                    // Placed by x, not by a left or right anchor: a reused row that changes
                    // sides would hold both anchors for a moment and keep the stretched width.
                    Rectangle {
                        objectName: "bubbleCorner"
                        visible: row.isLastInGroup
                        width: 18
                        height: 18
                        radius: 4
                        anchors.bottom: parent.bottom
                        x: row.isMe ? box.width - 18 : 0
                        color: row.isCurrentSearchMatch ? box.color : (row.isMe ? "#1E3A5F" : AppColors.card)
                        z: -1
                    }

                    // In selection mode a tap anywhere on the bubble (text included) toggles it.
                    MouseArea {
                        anchors.fill: parent
                        z: 5
                        enabled: row.selectionMode
                        onClicked: row.room.toggleSelect(row.messageId)
                    }

                    ColumnLayout {
                        id: inner
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 4

                        AppText {
                            objectName: "senderName"
                            Layout.fillWidth: true
                            visible: !row.isMe && row.showSenderName && row.senderLabel.length > 0
                            text: row.senderLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: row.senderColor
                            elide: Text.ElideRight
                        }
                        ForwardedHeader {
                            Layout.fillWidth: true
                            visible: row.forwardedFromName.length > 0
                            name: row.forwardedFromName
                            color: row.isMe ? Qt.rgba(1, 1, 1, 0.75) : AppColors.textSecondary
                        }
                        ReplyQuote {
                            Layout.fillWidth: true
                            visible: row.quote.id !== undefined
                            reply: row.quote
                            isMe: row.isMe
                            onTapped: (id) => row.room.quoteTapped(id)
                        }

                        // The content of the message's kind: only that kind's view is made (the
                        // views below are its choices).
                        ComponentHost {
                            id: contentHost
                            objectName: "messageContent"
                            Layout.fillWidth: true
                            Layout.preferredWidth: row.kind === 8 ? row.maxBubbleWidth - 24
                                                   : Math.min(implicitWidth, row.maxBubbleWidth - 24)
                            visible: contentHost.component !== null
                            component: row.kind === 9 ? textView
                                       : row.kind === 7 ? (row.contactCard.name === undefined ? textView : contactView)
                                       : row.kind === 8 ? botView
                                       : row.kind === 6 ? pollView
                                       : row.kind >= 2 && row.kind <= 5 ? mediaView
                                       : null
                        }

                        // The bubble holds the start of a long text; the rest opens in pieces.
                        AppText {
                            objectName: "readWholeText"
                            visible: contentHost.component === textView && row.contentCut
                            text: L10n.chatReadWholeText
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.underline: true
                            color: row.isMe ? "white" : AppColors.accent
                            TapHandler { onTapped: row.room.tools.readWholeText(row.messageId) }
                        }

                        // Text (and, until their own views arrive, bot content and polls).
                        // A drag over the text swipes; a double click selects (see
                        // LinkifiedText.selectable).
                        Component {
                            id: textView
                        LinkifiedText {
                            id: messageText
                            objectName: "messageText"
                            selectable: false
                            copyMenu: false
                            Layout.fillWidth: true
                            Layout.preferredWidth: Math.min(implicitWidth, row.maxBubbleWidth - 24)
                            visible: row.kind === 9
                                     || (row.kind === 7 && row.contactCard.name === undefined)
                            text: row.content
                            font.pixelSize: 14
                            color: row.isMe ? "white" : AppColors.textPrimary
                            linkColor: row.isMe ? Qt.rgba(1, 1, 1, 0.85) : AppColors.accent
                            mentionColor: row.isMe ? "white" : AppColors.accent
                            mentionsTappable: true
                            richMarkup: row.kind === 9
                            onMentionTapped: (handle) => row.room.openProfileByHandle(handle)
                        }
                        }
                        // Bot replies, previews of the first address and polls.
                        Component {
                            id: botView
                        AiBotContent {
                            Layout.fillWidth: true
                            Layout.preferredWidth: row.maxBubbleWidth - 24
                            visible: row.kind === 8
                            content: row.kind === 8 ? row.content : ""
                            room: row.room
                            recordingDelegate: row.room && row.room.media ? recordingView : null
                        }
                        }
                        Component {
                            id: recordingView
                            Item {
                                id: recording
                                property string address
                                implicitWidth: recordingPlayer.implicitWidth
                                implicitHeight: recordingPlayer.implicitHeight
                                RecordingPlayerView {
                                    id: recordingPlayer
                                    width: recording.width
                                    player: recording.address.length > 0 && row.room && row.room.media
                                            ? row.room.media.recordingPlayer(recording.address) : null
                                }
                            }
                        }
                        LinkPreviewCard {
                            readonly property string address: row.isSystem || (row.kind !== 9 && row.kind !== 8)
                                                              ? "" : RoomContentRules.firstUrlIn(row.content)
                            url: address
                            isMe: row.isMe
                            room: row.room
                        }
                        Component {
                            id: pollView
                        PollWidget {
                            Layout.fillWidth: true
                            visible: row.kind === 6
                            messageId: row.kind === 6 ? row.messageId : ""
                            isMe: row.isMe
                            room: row.room
                        }
                        }
                        Component {
                            id: contactView
                        ContactCardWidget {
                            Layout.fillWidth: true
                            visible: row.kind === 7 && row.contactCard.name !== undefined
                            info: row.contactCard
                            isMe: row.isMe
                            onOpen: (userId) => row.room.openContact(userId)
                        }
                        }
                        // Pictures, videos, voice notes, documents.
                        Component {
                            id: mediaView
                        MediaContent {
                            Layout.fillWidth: true
                            visible: row.kind >= 2 && row.kind <= 5
                            kind: visible ? row.kind : 0
                            messageId: row.messageId
                            fileUrl: row.fileUrl
                            fileName: row.fileName.length > 0 ? row.fileName : row.content
                            fileSize: row.fileSize
                            thumbnailUrl: row.thumbnailMediumUrl
                            isMe: row.isMe
                            media: row.room ? row.room.media : null
                            maxWidth: row.maxBubbleWidth - 24
                        }
                        }

                        // Under the voice player: the offer to transcribe, or the transcript.
                        Component {
                            id: transcriptView
                        VoiceTranscript {
                            objectName: "voiceTranscript_" + row.messageId
                            Layout.fillWidth: true
                            visible: row.kind === 4
                            messageId: row.kind === 4 ? row.messageId : ""
                            metadataTranscript: row.kind === 4 && row.room
                                                ? row.room.transcriptOf(row.messageId, row.room.transcriptRevision)
                                                : undefined
                            isMe: row.isMe
                            room: row.room
                        }
                        }
                        ComponentHost {
                            Layout.fillWidth: true
                            visible: row.kind === 4
                            component: row.kind === 4 ? transcriptView : null
                        }

                        // Meta row: via mesh, edited, time, delivery mark.
                        RowLayout {
                            id: meta
                            Layout.alignment: Qt.AlignRight
                            spacing: 4
                            readonly property color metaColor: row.isMe ? Qt.rgba(1, 1, 1, 0.6) : AppColors.textSecondary
                            AppText {
                                visible: row.transport === "mesh"
                                text: L10n.chatViaMesh
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.italic: true
                                color: meta.metaColor
                            }
                            AppText {
                                visible: row.isEdited
                                text: L10n.chatEdited
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.italic: true
                                color: meta.metaColor
                            }
                            AppText {
                                text: row.timeText
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: meta.metaColor
                            }
                            AppIcon {
                                objectName: "deliveryMark"
                                visible: row.deliveryMark > 0
                                // Pending: clock; sent: one check; read: two checks.
                                name: row.deliveryMark === 1 ? "schedule" : (row.deliveryMark === 3 ? "done_all" : "done")
                                property string mark: row.deliveryMark === 1 ? "pending" : (row.deliveryMark === 3 ? "read" : "sent")
                                size: 14
                                color: row.deliveryMark === 3 ? "white" : Qt.rgba(1, 1, 1, 0.6)
                            }
                        }
                    }
                }
                ReactionsRow {
                    id: reactions
                    Layout.alignment: row.isMe ? Qt.AlignRight : Qt.AlignLeft
                    Layout.maximumWidth: row.maxBubbleWidth
                    visible: row.reactionGroups.length > 0
                    groups: row.reactionGroups
                    onReact: (emoji) => row.room.react(row.messageId, emoji)
                }
            }

            TapHandler {
                enabled: row.selectionMode
                onTapped: row.room.toggleSelect(row.messageId)
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton
                enabled: !row.selectionMode
                onLongPressed: row.room.showMessageActions(row.messageId)
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: row.room.showMessageActions(row.messageId)
            }
            DragHandler {
                id: drag
                objectName: "swipeHandler"
                target: null
                // A video note is not swiped to reply.
                enabled: !row.isVideoNote
                // A sideways drag over the text is a swipe, not a text selection.
                grabPermissions: PointerHandler.CanTakeOverFromAnything
                xAxis.enabled: true
                yAxis.enabled: false
                property real last: 0
                onActiveChanged: {
                    if (drag.active) {
                        drag.last = 0
                    } else {
                        swipe.end()
                    }
                }
                onTranslationChanged: {
                    swipe.update(drag.translation.x - drag.last)
                    drag.last = drag.translation.x
                }
                onCanceled: swipe.cancel()
            }
        }
    }
}
