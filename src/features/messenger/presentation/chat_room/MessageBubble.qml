pragma ComponentBehavior: Bound

import QtQuick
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
    required property string caption
    required property bool canReply
    required property string fileUrl
    required property string fileName
    required property int fileSize
    required property string thumbnailMediumUrl
    required property bool contentCut

    property ChatRoomController room
    property ListView list

    readonly property bool selectionMode: !!row.room && row.room.selectionMode
    readonly property real maxBubbleWidth: row.width * 0.75
    readonly property bool isVideoNote: row.kind === 1
    // What the analyst did for the reply below (system rows only).
    readonly property string seamText: row.room && row.isSystem
                                       ? row.room.seamText(row.messageId, row.room.analystRevision) : ""

    // Enter or Space on a message does what a click does: selects it while selecting, opens
    // its picture, video or document, plays its voice note, opens its contact; a message a
    // click does nothing on opens its actions instead. The menu key and Shift+F10 open the
    // actions as a right click does.
    function keyboardClick() {
        if (!row.room)
            return
        if (row.selectionMode)
            row.room.toggleSelect(row.messageId)
        else if (!row.clickContent())
            row.room.showMessageActions(row.messageId)
    }
    function clickContent(): bool {
        const shown = contentHost.item
        if (!shown)
            return false
        if (row.kind >= 2 && row.kind <= 5)
            return (shown as MediaContent).activate()
        if (contentHost.component === contactView) {
            const card = shown as ContactCardWidget
            if (card.info.tappable !== true)
                return false
            card.open(card.info.userId)
            return true
        }
        return false
    }
    function keyboardMenu(event) {
        if (event.key === Qt.Key_Menu
            || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
            if (row.room)
                row.room.showMessageActions(row.messageId)
            event.accepted = true
        }
    }

    objectName: "message_" + row.messageId
    width: row.list ? row.list.width : 400
    // Every part's height is a binding, and parts few rows show are made only on those rows:
    // the row has its whole height the moment the list places it, and a screenful of rows
    // holds few items.
    height: band.y + band.height

    SwipeReply {
        id: swipe
        onReplied: if (row.canReply) row.room.reply(row.messageId)
    }

    ComponentHost {
        id: dayHost
        width: row.width
        component: row.firstOfDay ? dayView : null
    }
    Component {
        id: dayView
        DateSeparator { label: row.dayLabel }
    }
    ComponentHost {
        id: unreadHost
        x: 12
        y: dayHost.height + (row.isUnreadAnchor ? 6 : 0)
        width: row.width - 24
        component: row.isUnreadAnchor ? unreadView : null
    }
    Component {
        id: unreadView
        UnreadSeparator {}
    }
    ComponentHost {
        id: seamHost
        readonly property real above: unreadHost.y + unreadHost.height + (row.isUnreadAnchor ? 6 : 0)
        x: 12
        y: seamHost.above + (seamHost.component ? 4 : 0)
        width: implicitWidth
        component: row.seamText.length > 0 ? seamView : null
    }
    Component {
        id: seamView
        AnalystSeamWidget { text: row.seamText }
    }
    ComponentHost {
        id: systemHost
        y: seamHost.y + seamHost.height + (row.kind === 0 ? 6 : 0)
        width: row.width
        component: row.kind === 0 ? systemView : null
    }
    Component {
        id: systemView
        SystemMessageView {
            text: row.systemText
            timeText: row.timeText
            isMe: row.isMe
            missedCall: row.isMissedCall
            callInvite: row.callInvite
            onCallBack: row.room.callBack(row.messageId)
            onAcceptInvite: row.room.acceptCallInvite(row.messageId)
            onRejectInvite: row.room.rejectCallInvite()
        }
    }

    // The bubble with its reactions, or a video note, on the selection band.
    Item {
        id: band
        y: systemHost.y + systemHost.height + (row.kind === 0 ? 6 : 0)
        width: row.width
        visible: row.kind !== 0
        height: row.kind === 0 ? 0
                : row.isVideoNote ? noteHost.height + 6
                : bubbleColumn.height + (row.isLastInGroup ? 8 : 2)

        Rectangle {
            objectName: "selectionBand"
            anchors.fill: parent
            visible: row.isSelected
            color: AppColors.alpha(AppColors.accent, 16)
        }

        ComponentHost {
            x: 8
            y: Math.round((band.height - height) / 2)
            component: swipe.offset > 4 ? replyArrow : null
        }
        Component {
            id: replyArrow
            AppIcon {
                objectName: "replyArrow"
                opacity: swipe.arrowOpacity
                name: "reply"
                size: 20
                color: AppColors.accent
            }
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
                id: noteView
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
                onKeyActivated: row.selectionMode ? row.room.toggleSelect(row.messageId)
                                                  : noteView.toggle()
                onKeyMenu: event => row.keyboardMenu(event)
            }
        }

        Item {
            id: bubbleColumn
            readonly property bool hasReactions: row.reactionGroups.length > 0
            visible: !row.isVideoNote
            x: (row.isMe ? band.width - width - 12 : 12) + swipe.offset * 0.65
            width: Math.min(row.maxBubbleWidth, Math.max(box.width, reactionsHost.implicitWidth))
            height: row.isVideoNote ? 0 : box.height + (bubbleColumn.hasReactions ? 2 + reactionsHost.height : 0)

            Rectangle {
                id: box
                objectName: "bubble"
                x: row.isMe ? bubbleColumn.width - width : 0
                width: Math.min(row.maxBubbleWidth, inner.implicitWidth + 24)
                height: inner.height + 16
                radius: 18
                color: row.isCurrentSearchMatch ? (row.isMe ? "#1E3A5F" : Qt.rgba(1, 0.757, 0.027, 0.25))
                                                : (row.isMe ? "#2563EB" : AppColors.card)
                gradient: row.isMe && !row.isCurrentSearchMatch ? ownGradient : null
                border.width: row.isCurrentSearchMatch ? 2 : (row.isSearchMatch ? 1 : 0)
                border.color: row.isCurrentSearchMatch ? "#FFC107" : Qt.rgba(1, 0.757, 0.027, 0.5)

                // A keyboard reaches each message (see keyboardClick).
                activeFocusOnTab: !row.isVideoNote
                Keys.onReturnPressed: row.keyboardClick()
                Keys.onEnterPressed: row.keyboardClick()
                Keys.onSpacePressed: row.keyboardClick()
                Keys.onPressed: event => row.keyboardMenu(event)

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
                    y: box.height - 18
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

                // The bubble's parts one under another, 4 apart; each part's y follows the
                // ones above it that are shown.
                Item {
                    id: inner
                    x: 12
                    y: 8
                    width: box.width - 24
                    height: meta.y + meta.height
                    // A name widens the bubble by at most 240: past that it is cut, and the
                    // bubble keeps its content's width.
                    implicitWidth: Math.max(senderName.visible ? Math.min(senderName.implicitWidth, 240) : 0,
                                            forwardedHost.implicitWidth, quoteHost.implicitWidth,
                                            contentHost.visible ? contentHost.preferredWidth : 0,
                                            readWholeHost.implicitWidth, previewHost.implicitWidth,
                                            transcriptHost.implicitWidth, meta.implicitWidth)

                    AppText {
                        id: senderName
                        objectName: "senderName"
                        readonly property real next: visible ? height + 4 : 0
                        width: inner.width
                        visible: !row.isMe && row.showSenderName && row.senderLabel.length > 0
                        text: visible ? row.senderLabel : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: row.senderColor
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    ComponentHost {
                        id: forwardedHost
                        readonly property real next: y + (component ? height + 4 : 0)
                        y: senderName.next
                        width: inner.width
                        component: row.forwardedFromName.length > 0 ? forwardedView : null
                    }
                    Component {
                        id: forwardedView
                        ForwardedHeader {
                            name: row.forwardedFromName
                            color: row.isMe ? Qt.rgba(1, 1, 1, 0.75) : AppColors.textSecondary
                        }
                    }
                    ComponentHost {
                        id: quoteHost
                        readonly property real next: y + (component ? height + 4 : 0)
                        y: forwardedHost.next
                        width: inner.width
                        component: row.quote.id !== undefined ? quoteView : null
                    }
                    Component {
                        id: quoteView
                        ReplyQuote {
                            reply: row.quote
                            isMe: row.isMe
                            onTapped: (id) => row.room.quoteTapped(id)
                        }
                    }

                    // The content of the message's kind: only that kind's view is made (the
                    // views below are its choices).
                    ComponentHost {
                        id: contentHost
                        objectName: "messageContent"
                        readonly property real preferredWidth: row.kind === 8 ? row.maxBubbleWidth - 24
                                                               : Math.min(implicitWidth, row.maxBubbleWidth - 24)
                        readonly property real next: y + (component ? height + 4 : 0)
                        y: quoteHost.next
                        width: inner.width
                        height: Math.ceil(implicitHeight)
                        visible: contentHost.component !== null
                        component: row.kind === 9 ? textView
                                   : row.kind === 7 ? (row.contactCard.name === undefined ? textView : contactView)
                                   : row.kind === 8 ? botView
                                   : row.kind === 6 ? pollView
                                   : row.kind >= 2 && row.kind <= 5 ? mediaView
                                   : null
                    }

                    // The text sent with a picture or video, under it. It wraps at the
                    // bubble's width; a width bound to its own implicitWidth looped while a
                    // wrapped text laid itself out again (a row made before its picture's width).
                    AppText {
                        id: captionText
                        objectName: "messageCaption"
                        readonly property real next: y + (visible ? height + 4 : 0)
                        y: contentHost.next
                        width: inner.width
                        visible: row.caption.length > 0
                        text: row.caption
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: row.isMe ? "white" : AppColors.textPrimary
                    }

                    // The bubble holds the start of a long text; the rest opens in pieces.
                    ComponentHost {
                        id: readWholeHost
                        readonly property real next: y + (component ? height + 4 : 0)
                        y: captionText.next
                        width: Math.min(implicitWidth, inner.width)
                        component: contentHost.component === textView && row.contentCut ? readWholeView : null
                    }
                    Component {
                        id: readWholeView
                        AppText {
                            objectName: "readWholeText"
                            text: L10n.chatReadWholeText
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.underline: true
                            color: row.isMe ? "white" : AppColors.accent
                            TapHandler { onTapped: row.room.tools.readWholeText(row.messageId) }
                        }
                    }

                    // Text (and, until their own views arrive, bot content and polls).
                    // A drag over the text swipes; a double click selects (see
                    // LinkifiedText.selectable).
                    Component {
                        id: textView
                        LinkifiedText {
                            objectName: "messageText"
                            selectable: false
                            copyMenu: false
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
                    // The preview of the first address; it takes no space until it has one.
                    ComponentHost {
                        id: previewHost
                        readonly property string address: row.isSystem || (row.kind !== 9 && row.kind !== 8)
                                                          ? "" : RoomContentRules.firstUrlIn(row.content)
                        readonly property real next: y + (implicitHeight > 0 ? height + 4 : 0)
                        y: readWholeHost.next
                        width: Math.min(implicitWidth, inner.width)
                        component: address.length > 0 ? previewView : null
                    }
                    Component {
                        id: previewView
                        LinkPreviewCard {
                            url: previewHost.address
                            isMe: row.isMe
                            room: row.room
                        }
                    }
                    Component {
                        id: pollView
                        PollWidget {
                            messageId: row.kind === 6 ? row.messageId : ""
                            isMe: row.isMe
                            room: row.room
                        }
                    }
                    Component {
                        id: contactView
                        ContactCardWidget {
                            info: row.contactCard
                            isMe: row.isMe
                            onOpen: (userId) => row.room.openContact(userId)
                        }
                    }
                    // Pictures, videos, voice notes, documents.
                    Component {
                        id: mediaView
                        MediaContent {
                            kind: row.kind >= 2 && row.kind <= 5 ? row.kind : 0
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
                            messageId: row.kind === 4 ? row.messageId : ""
                            metadataTranscript: row.kind === 4 && row.room
                                                ? row.room.transcriptOf(row.messageId, row.room.transcriptRevision)
                                                : undefined
                            isMe: row.isMe
                            room: row.room
                        }
                    }
                    ComponentHost {
                        id: transcriptHost
                        readonly property real next: y + (component ? height + 4 : 0)
                        y: previewHost.next
                        width: inner.width
                        component: row.kind === 4 ? transcriptView : null
                    }

                    // Meta row, on the right: via mesh, edited, time, delivery mark (each
                    // centred on the row's height, 4 apart).
                    Item {
                        id: meta
                        readonly property color metaColor: row.isMe ? Qt.rgba(1, 1, 1, 0.6) : AppColors.textSecondary
                        x: inner.width - width
                        y: transcriptHost.next
                        width: implicitWidth
                        height: implicitHeight
                        implicitWidth: deliveryMark.x + (deliveryMark.visible ? deliveryMark.implicitWidth : -4)
                        implicitHeight: Math.max(timeText.implicitHeight,
                                                 viaMesh.visible ? viaMesh.implicitHeight : 0,
                                                 edited.visible ? edited.implicitHeight : 0,
                                                 deliveryMark.visible ? deliveryMark.implicitHeight : 0)
                        AppText {
                            id: viaMesh
                            y: (meta.height - height) / 2
                            visible: row.transport === "mesh"
                            text: visible ? L10n.chatViaMesh : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.italic: true
                            color: meta.metaColor
                        }
                        AppText {
                            id: edited
                            x: viaMesh.visible ? viaMesh.implicitWidth + 4 : 0
                            y: (meta.height - height) / 2
                            visible: row.isEdited
                            text: visible ? L10n.chatEdited : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.italic: true
                            color: meta.metaColor
                        }
                        AppText {
                            id: timeText
                            x: edited.x + (edited.visible ? edited.implicitWidth + 4 : 0)
                            y: (meta.height - height) / 2
                            text: row.timeText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: meta.metaColor
                        }
                        AppIcon {
                            id: deliveryMark
                            objectName: "deliveryMark"
                            x: timeText.x + timeText.implicitWidth + 4
                            y: (meta.height - height) / 2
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
            ComponentHost {
                id: reactionsHost
                x: row.isMe ? bubbleColumn.width - width : 0
                y: box.height + 2
                width: Math.min(implicitWidth, row.maxBubbleWidth)
                height: Math.ceil(implicitHeight)
                component: bubbleColumn.hasReactions ? reactionsView : null
            }
            Component {
                id: reactionsView
                ReactionsRow {
                    groups: row.reactionGroups
                    onReact: (emoji) => row.room.react(row.messageId, emoji)
                }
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
