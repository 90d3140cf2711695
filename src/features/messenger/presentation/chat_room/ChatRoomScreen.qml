pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Presence
import OrvelId.Settings
import OrvelId.Messenger

// One conversation: wallpaper, header, connection banner, the message list (newest at the
// bottom) and what stands in place of the composer. Pieces specified elsewhere have named
// slots: header actions, pinned and active-call banners, the composer and its bars, the
// attachment and upload rows and the video-note overlay.
Page {
    id: page
    objectName: "chatRoomScreen"

    property RoutePage routePage
    required property ChatRoomController viewModel
    readonly property ChatRoomController room: page.viewModel

    // Filled by the composer's view; nothing until then.
    property Component composer: null
    property Component channelBar: null

    focus: true
    background: Item {
        objectName: "wallpaper"
        Rectangle {
            anchors.fill: parent
            color: AppColors.background
        }
        Image {
            id: picture
            anchors.fill: parent
            visible: page.room.wallpaperKind === ChatRoomController.PictureWallpaper && status === Image.Ready
            source: page.room.wallpaperKind === ChatRoomController.PictureWallpaper ? page.room.wallpaperImage : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        Rectangle {
            anchors.fill: parent
            visible: picture.visible
            color: AppColors.background
            opacity: AppColors.dark ? 0.55 : 0.35
        }
        ChatWallpaperPainter {
            anchors.fill: parent
            visible: page.room.wallpaperKind === ChatRoomController.PatternWallpaper && valid
            paletteId: page.room.wallpaperKind === ChatRoomController.PatternWallpaper ? page.room.wallpaperId : ""
            dark: AppColors.dark
        }
    }

    // Back and Esc clear a selection instead of leaving.
    Binding {
        target: page.routePage
        when: !!page.routePage
        property: "closable"
        value: !page.room.selectionMode
    }
    Keys.onEscapePressed: (event) => {
        event.accepted = !page.room.mayLeave()
    }
    // Wherever the focus is: the shell's own Esc leaves the page only when it may.
    Shortcut {
        sequence: "Esc"
        enabled: page.room.selectionMode
        onActivated: page.room.clearSelection()
    }
    function leave() {
        if (page.room.mayLeave() && page.routePage)
            page.routePage.close()
    }

    Component.onCompleted: page.room.open()
    // Typing starts when the room does: the page is placed and activated in the same turn as
    // the key that opened it, before anything is drawn. (Coming back to it leaves the keyboard
    // where the way back put it.)
    property bool keysTaken: false
    function takeKeysOnce() {
        if (page.keysTaken)
            return
        page.keysTaken = true
        composerView.takeKeys()
    }
    StackView.onActivating: page.takeKeysOnce()
    StackView.onActivated: page.takeKeysOnce()
    Connections {
        target: page.room.media
        function onNotice(text, error) { SnackBar.show(page, text, error) }
    }

    Connections {
        target: page.room
        function onNotice(text) { SnackBar.show(page, text, true) }
        function onPositionAtRow(row) { later.run(() => list.showRow(row)) }
        // Before the list is shown it opens where place() puts it.
        function onScrollToNewest(ms) { later.run(() => { if (list.shown) list.animateToOffset(0, ms, Easing.OutCubic) }) }
        function onOutboundListenRequested(session) {
            // A newer offer replaces the one shown.
            if (listenSheet.session)
                listenSheet.session.close()
            listenSheet.session = session
            if (listenSheet.visible)
                session.start()
            else
                listenSheet.open()
        }
    }
    OutboundListenSheet {
        id: listenSheet
        parent: Overlay.overlay
    }
    // After the rows have followed the same state (they may hear it after the controller),
    // in the order asked.
    Timer {
        id: later
        property var steps: []
        interval: 0
        function run(step) {
            later.steps.push(step)
            later.start()
        }
        onTriggered: {
            const steps = later.steps
            later.steps = []
            for (const step of steps)
                step()
        }
    }

    header: ToolBar {
        objectName: "chatHeader"
        background: Rectangle { color: AppColors.alpha(AppColors.surface, 92) }
        implicitHeight: 60

        // Selection mode: the count and a way out (its actions come with the selection bar).
        RowLayout {
            anchors.fill: parent
            visible: page.room.selectionMode
            ToolButton {
                objectName: "clearSelection"
                onClicked: page.room.clearSelection()
                contentItem: AppIcon { name: "close"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.selectedCount(page.room.selectedCount)
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            Item {
                objectName: "selectionActionsSlot"
                Layout.preferredWidth: childrenRect.width
                Layout.fillHeight: true
                SelectionActions {
                    tools: page.room.tools
                    onDeleteAsked: (count) => toolsLayer.askDeleteSelection(count)
                }
            }
        }

        ChatSearchBar {
            anchors.fill: parent
            visible: !page.room.selectionMode && page.room.tools.searchMode
            tools: page.room.tools
        }

        RowLayout {
            anchors.fill: parent
            visible: !page.room.selectionMode && !page.room.tools.searchMode
            spacing: 8
            ToolButton {
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.leave()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            // Title block: avatar, name, second line, status and presence.
            Item {
                objectName: "titleBlock"
                Layout.fillWidth: true
                Layout.fillHeight: true
                RowLayout {
                    anchors.fill: parent
                    spacing: 10
                    Rectangle {
                        id: ring
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        radius: 22
                        color: "transparent"
                        border.width: 2
                        border.color: page.room.conversationType === "SAVED" ? "#A855F7" : AppColors.accent
                        Rectangle {
                            id: avatar
                            anchors.centerIn: parent
                            width: 36
                            height: 36
                            radius: 18
                            clip: true
                            readonly property string type: page.room.conversationType
                            readonly property bool shared: avatar.type === "GROUP" || avatar.type === "CHANNEL"
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop {
                                    position: 0
                                    color: avatar.type === "SAVED" ? "#A855F7" : avatar.type === "AI_INFORMER" ? "#FFB300"
                                         : avatar.type === "AI_ANALYST" ? AppColors.accent
                                         : AppColors.alpha(AppColors.accent, avatar.shared ? 40 : 20)
                                }
                                GradientStop {
                                    position: 1
                                    color: avatar.type === "SAVED" ? "#7C3AED" : avatar.type === "AI_INFORMER" ? "#FF7043"
                                         : avatar.type === "AI_ANALYST" ? AppColors.alpha(AppColors.accent, 70)
                                         : AppColors.alpha(AppColors.accent, avatar.shared ? 40 : 20)
                                }
                            }
                            readonly property string iconName: avatar.type === "SAVED" ? "bookmark"
                                : avatar.type === "AI_ANALYST" ? "auto_awesome"
                                : avatar.type === "AI_INFORMER" ? "radar"
                                : avatar.type === "CHANNEL" ? "campaign"
                                : avatar.type === "GROUP" ? "group" : ""
                            readonly property bool special: avatar.type === "SAVED" || avatar.type === "AI_ANALYST" || avatar.type === "AI_INFORMER"
                            AppIcon {
                                anchors.centerIn: parent
                                visible: avatar.iconName.length > 0 && (avatar.special || avatarImage.status !== Image.Ready)
                                name: avatar.iconName
                                size: 20
                                color: avatar.special ? "white" : AppColors.accent
                            }
                            CentredText {
                                visible: avatar.iconName.length === 0 && avatarImage.status !== Image.Ready
                                text: page.room.avatarLetter
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Bold
                                color: AppColors.accent
                            }
                            Image {
                                id: avatarImage
                                anchors.fill: parent
                                visible: !avatar.special && status === Image.Ready
                                source: avatar.special ? "" : page.room.avatarUrl
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        AppText {
                            objectName: "chatTitle"
                            Layout.fillWidth: true
                            text: page.room.title
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        AppText {
                            objectName: "chatSubtitle"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: page.room.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        AppText {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: page.room.statusText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        // The label sizes itself; the layout only gives it its room.
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: presence.visible ? presence.implicitHeight : 0
                            PresenceLabel {
                                id: presence
                                objectName: "presenceLabel"
                                userId: page.room.presenceUserId
                                font.pixelSize: 12
                                color: AppColors.textSecondary
                            }
                        }
                    }
                }
                TapArea {
                    objectName: "titleTap"
                    anchors.fill: parent
                    enabled: page.room.titleTappable
                    onActivated: page.room.openTitle()
                }
            }
            // Transport badge, search, call and the conversation menu come with their issues.
            Row {
                objectName: "headerActionsSlot"
                Layout.fillHeight: true
                ChatHeaderActions {
                    tools: page.room.tools
                    muteLabelMuted: page.room.isMuted
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ConnectivityBanner {
            Layout.fillWidth: true
            visible: page.room.socketDisconnected
        }
        PinnedBanner {
            Layout.fillWidth: true
            visible: page.room.tools.pinBannerVisible
            tools: page.room.tools
        }
        ActiveCallBanner {
            Layout.fillWidth: true
            visible: page.room.tools.activeCallRoom.length > 0
            onJoin: page.room.tools.joinActiveCall()
        }

        // The message area.
        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            FocusRelease {
                target: page
            }

            AppText {
                objectName: "emptyRoom"
                anchors.centerIn: parent
                visible: page.room.messageCount === 0
                text: L10n.chatStartConversation
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: AppColors.textSecondary
            }

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                visible: page.room.messageCount > 0
                // Drawn only once it stands where it opens (see place()), so its first
                // shown frame already has its rows in place.
                opacity: list.shown ? 1 : 0
                model: page.room.messages
                verticalLayoutDirection: ListView.BottomToTop
                reuseItems: true
                cacheBuffer: 600
                boundsBehavior: Flickable.StopAtBounds
                delegate: MessageBubble {
                    room: page.room
                    list: list
                }
                // The newest end of a list laid out bottom to top: the analyst's live bubble.
                header: ListSlots.slot
                onHeaderItemChanged: list.fitLive()

                // Distance from the newest end (the bottom) and how far it can go.
                readonly property real offset: list.originY + list.contentHeight - list.height - list.contentY
                readonly property real maxExtent: Math.max(0, list.contentHeight - list.height)
                onOffsetChanged: {
                    if (list.visible && !list.keeping)
                        list.keptOffset = list.offset
                    page.room.scrolled(list.offset, list.maxExtent)
                }
                // A page that leaves the list too short to scroll asks for the next one.
                onMaxExtentChanged: page.room.scrolled(list.offset, list.maxExtent)
                // A change of the list's height (a bar above or below it coming or going, the
                // page coming back from a call) keeps its bottom edge where it was: the reader
                // stays as far from the newest message as they were, and the newest message
                // does not slide under the composer. The list lays itself out again after such
                // a change (and a list laid out bottom to top moves its content itself; rows it
                // makes in the background take their heights frame after frame), so the
                // distance is held until the list has held still, whatever moves it meanwhile;
                // the reader's own scroll ends the hold.
                property real lastHeight: 0
                property real keptOffset: 0
                property bool keeping: false
                property bool holding: false
                // Moving the content lays the list out again, which may move it once more (its
                // origin, rows made on the way): a move made inside the hold is held as well,
                // or the list comes back moved (the newest rows under the composer).
                property bool movedWhileHolding: false
                function holdKept() {
                    if (list.moving || scroller.running) {
                        list.keeping = false
                        return
                    }
                    if (list.holding) {
                        list.movedWhileHolding = true
                        return
                    }
                    if (list.contentHeight <= list.height)
                        return
                    list.holding = true
                    for (let pass = 0; pass < 4; ++pass) {
                        list.movedWhileHolding = false
                        const want = list.originY + list.contentHeight - list.height
                                     - Math.min(list.keptOffset, list.maxExtent)
                        if (Math.abs(list.contentY - want) > 0.5)
                            list.contentY = want
                        if (!list.movedWhileHolding)
                            break
                    }
                    list.holding = false
                }
                function keep() {
                    if (!list.shown || list.moving || scroller.running)
                        return
                    list.keeping = true
                    keptStill.restart()
                    keptAtMost.restart()
                    list.holdKept()
                }
                // Still: no frame drawn for a moment. A window that keeps drawing (something
                // else moving) lets go after a second.
                Timer {
                    id: keptStill
                    interval: 150
                    onTriggered: list.keeping = false
                }
                Timer {
                    id: keptAtMost
                    interval: 1000
                    onTriggered: list.keeping = false
                }
                Connections {
                    target: list.Window.window
                    enabled: list.keeping
                    function onFrameSwapped() { keptStill.restart() }
                }
                onOriginYChanged: if (list.keeping) list.holdKept()
                onVisibleChanged: if (list.visible) list.keep()
                onHeightChanged: {
                    if (list.lastHeight > 0)
                        list.keep()
                    list.lastHeight = list.height
                    page.room.scrolled(list.offset, list.maxExtent)
                    seenCheck.start()
                }
                onCountChanged: {
                    page.room.scrolled(list.offset, list.maxExtent)
                    seenCheck.start()
                }
                onContentYChanged: {
                    if (list.keeping)
                        list.holdKept()
                    seenCheck.start()
                    if (scroller.running && list.settleRow >= 0)
                        retarget.start()
                }

                // Where the list opens, placed before it is first drawn: the newest end, or
                // the first unread message with its divider at the top (as far as the list
                // reaches). The rows around it are made here, in this turn.
                property bool shown: false
                onShownChanged: seenCheck.start()
                function place() {
                    if (list.shown || !page.room.placed)
                        return
                    list.forceLayout()
                    const row = page.room.anchorRow
                    if (row < 0 || row >= list.count) {
                        list.positionViewAtBeginning()
                    } else {
                        list.positionViewAtIndex(row, ListView.Center)
                        const item = list.itemAtIndex(row)
                        if (item) {
                            const top = list.originY
                            const bottom = list.originY + list.contentHeight - list.height
                            list.contentY = Math.max(top, Math.min(item.y, bottom))
                        }
                    }
                    list.forceLayout()
                    list.shown = true
                    // Its rows were counted before the room opened: a list too short for the
                    // pane asks for older pages from here.
                    page.room.scrolled(list.offset, list.maxExtent)
                }
                Connections {
                    target: page.room
                    function onPlacedChanged() { later.run(() => list.place()) }
                }
                Component.onCompleted: if (page.room.placed) later.run(() => list.place())

                // Another's message counts as seen once more than 0.6 of its row is shown
                // while the window is active. The list looks shortly after it moved or changed
                // (not every row on every frame) and reports each row as it comes into sight.
                property var seenIds: ({})
                function reportSeen() {
                    if (!page.room.active || !list.shown) {
                        list.seenIds = ({})
                        return
                    }
                    const top = list.contentY
                    const bottom = top + list.height
                    const now = ({})
                    const rows = list.contentItem.children
                    for (let i = 0; i < rows.length; ++i) {
                        const r = rows[i]
                        if (!r.visible || r.messageId === undefined || r.isMe || r.height <= 0)
                            continue
                        if ((Math.min(r.y + r.height, bottom) - Math.max(r.y, top)) / r.height <= 0.6)
                            continue
                        now[r.messageId] = true
                        if (!list.seenIds[r.messageId])
                            page.room.messageSeen(r.messageId)
                    }
                    list.seenIds = now
                }
                Timer {
                    id: seenCheck
                    interval: 50
                    onTriggered: list.reportSeen()
                }
                Connections {
                    target: page.room
                    function onActiveChanged() { seenCheck.start() }
                }

                function setOffset(value) {
                    list.contentY = list.originY + list.contentHeight - list.height - value
                }
                // A scroll to the newest end is reckoned with estimated heights for the rows
                // not yet made: it ends by placing the list at that end.
                property bool toNewest: false
                function animateToOffset(value, ms, easing) {
                    if (Math.abs(list.offset - value) < 0.5)
                        return
                    list.stopScroller()
                    list.toNewest = value === 0
                    scroller.from = list.contentY
                    scroller.to = list.originY + list.contentHeight - list.height - value
                    scroller.duration = ms
                    scroller.easing.type = easing
                    scroller.start()
                }
                // Stops a running scroll without letting its end place a row or the list.
                function stopScroller() {
                    list.settleRow = -1
                    list.toNewest = false
                    scroller.stop()
                }
                // The row a scroll toward it ends on. Rows made on the way replace the
                // estimate the target was reckoned with (and a poll that loads meanwhile
                // changes the list's length), so the scroll follows the row once it is made
                // and ends on it, not where it was first reckoned to be.
                property int settleRow: -1
                property double scrollEnds: 0
                function showRow(row) {
                    if (row < 0 || row >= list.count)
                        return
                    list.stopScroller()
                    list.settleRow = row
                    const from = list.contentY
                    list.positionViewAtIndex(row, ListView.Center)
                    const to = list.contentY
                    if (Math.abs(to - from) < 1) {
                        list.settleRow = -1
                        return
                    }
                    list.contentY = from
                    list.scrollEnds = Date.now() + 300
                    list.runScroller(from, to, 300, Easing.InOutQuad)
                }
                function runScroller(from, to, ms, easing) {
                    // A running animation does not take a new course: stop it, then go on
                    // toward the same row.
                    const row = list.settleRow
                    list.stopScroller()
                    list.settleRow = row
                    scroller.from = from
                    scroller.to = to
                    scroller.duration = ms
                    scroller.easing.type = easing
                    scroller.start()
                }
                // Where the target row is centred, within the list's ends; NaN while it is
                // not made.
                function rowTarget() {
                    const item = list.itemAtIndex(list.settleRow)
                    if (!item)
                        return NaN
                    const top = list.originY
                    const bottom = list.originY + list.contentHeight - list.height
                    return Math.max(top, Math.min(item.y + item.height / 2 - list.height / 2, bottom))
                }
                function followRow() {
                    if (list.settleRow < 0 || list.settleRow >= list.count || list.dragging || list.flicking) {
                        list.settleRow = -1
                        return
                    }
                    const to = list.rowTarget()
                    if (isNaN(to) || Math.abs(to - scroller.to) < 1)
                        return
                    const left = list.scrollEnds - Date.now()
                    if (left < 40) {
                        const row = list.settleRow
                        list.stopScroller()
                        list.positionViewAtIndex(row, ListView.Center)
                    } else {
                        list.runScroller(list.contentY, to, left, Easing.OutQuad)
                    }
                }
                Timer {
                    id: retarget
                    interval: 0
                    onTriggered: list.followRow()
                }

                // The header takes the live bubble's height; a reader at (or near) the newest
                // end keeps seeing it as it grows, as the rows above it change size, and when
                // it goes.
                function fitLive() {
                    if (!list.headerItem)
                        return
                    const height = streaming.visible ? streaming.height + 12 : 0
                    const changed = list.headerItem.implicitHeight !== height
                    const follow = !page.room.showJumpToBottom
                    if (changed) {
                        list.headerItem.implicitHeight = height
                        list.forceLayout()
                    }
                    if (follow && (changed || height > 0))
                        list.setOffset(0)
                }
                onContentHeightChanged: {
                    if (list.keeping)
                        list.holdKept()
                    if (streaming.visible)
                        liveFit.restart()
                    seenCheck.start()
                }
                // After the layout that changed the height.
                Timer {
                    id: liveFit
                    interval: 0
                    onTriggered: list.fitLive()
                }

                NumberAnimation {
                    id: scroller
                    target: list
                    property: "contentY"
                    onFinished: {
                        // The row may have moved in the last frame, or a long way may have
                        // left it unmade: the list places it itself (no move when it is there).
                        if (list.settleRow >= 0 && list.settleRow < list.count && !list.dragging && !list.flicking)
                            list.positionViewAtIndex(list.settleRow, ListView.Center)
                        else if (list.toNewest && !list.dragging && !list.flicking)
                            list.positionViewAtBeginning()
                        list.settleRow = -1
                        list.toNewest = false
                    }
                }
            }

            // The live bubble of an analyst still writing, as the list's newest row.
            AnalystStreamingBubble {
                id: streaming
                parent: list.headerItem
                x: 12
                y: 4
                visible: page.room.conversationType === "AI_ANALYST"
                         && page.room.pendingAnalystText.length > 0
                maxWidth: list.width * 0.75
                width: streaming.implicitWidth
                text: page.room.pendingAnalystText
                onVisibleChanged: list.fitLive()
                onHeightChanged: list.fitLive()
            }

            RoundButton {
                objectName: "jumpToNewest"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                width: 40
                height: 40
                visible: page.room.showJumpToBottom
                onClicked: list.animateToOffset(0, 300, Easing.OutCubic)
                contentItem: AppIcon { name: "keyboard_arrow_down"; size: 24; color: AppColors.accent }
            }
        }

        // Mention suggestions, edit and reply bars, the typing line, staged attachments and
        // upload progress come with the composer's issues.
        Item { objectName: "composerBarsSlot"; Layout.fillWidth: true; implicitHeight: childrenRect.height }

        // What stands at the bottom. As tall as the composer it replaces: the contacts check
        // that chooses between them may answer after the list is shown, and the rows must not
        // move when it does.
        RowLayout {
            objectName: "bottomNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.preferredHeight: Math.max(implicitHeight + 28, composerView.implicitHeight)
            visible: page.room.bottomMode === ChatRoomController.Blocked
                     || page.room.bottomMode === ChatRoomController.NotContacts
            spacing: 8
            Item { Layout.fillWidth: true }
            AppIcon {
                name: page.room.bottomMode === ChatRoomController.Blocked ? "block" : "person_off"
                size: 18
                color: AppColors.textSecondary
            }
            AppText {
                text: page.room.bottomNotice
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: AppColors.textSecondary
            }
            Item { Layout.fillWidth: true }
        }
        // A channel's bottom: the composer for owners and admins, else subscribed or subscribe.
        ChannelBar {
            Layout.fillWidth: true
            visible: page.room.bottomMode === ChatRoomController.ChannelBar && !page.channelBar
            tools: page.room.tools
            composer: page.composer
            onUnsubscribeAsked: toolsLayer.askUnsubscribe()
        }
        Loader {
            objectName: "channelBarSlot"
            Layout.fillWidth: true
            active: page.room.bottomMode === ChatRoomController.ChannelBar && !!page.channelBar
            sourceComponent: page.channelBar
        }
        Loader {
            objectName: "composerSlot"
            Layout.fillWidth: true
            active: page.room.bottomMode === ChatRoomController.Composer && !!page.composer
            sourceComponent: page.composer
        }
        // A video note being uploaded: a round tile with its progress and the percentage.
        RowLayout {
            objectName: "videoNoteUploadRow"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 6
            visible: !!page.room.media && page.room.media.videoUploading
            spacing: 10
            Item {
                implicitWidth: 40
                implicitHeight: 40
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: AppColors.card
                }
                AppIcon { anchors.centerIn: parent; name: "videocam"; size: 20; color: AppColors.accent }
                ProgressRing {
                    anchors.fill: parent
                    lineWidth: 3
                    color: AppColors.accent
                    value: page.room.media ? page.room.media.videoUploadProgress : 0
                }
            }
            AppText {
                Layout.fillWidth: true
                text: page.room.media ? page.room.media.videoUploadText : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: AppColors.textSecondary
            }
        }
        // The composer with its bars and sheets (made here: Qt 6.4's Loader cannot make a
        // bound component of this file).
        ChatComposerView {
            id: composerView
            Layout.fillWidth: true
            Layout.fillHeight: false
            // Also a channel's composer, for its owners and admins.
            visible: !page.composer && (page.room.bottomMode === ChatRoomController.Composer
                     || (page.room.bottomMode === ChatRoomController.ChannelBar
                         && page.room.tools.channelBarMode === ChatRoomTools.ChannelComposer))
            room: page.room
            // Voice notes: recorded while the record button is held.
            isRecording: !!page.room.media && page.room.media.isRecording
            onStartVoice: if (page.room.media) page.room.media.startVoice()
            onStopVoice: if (page.room.media) page.room.media.stopVoice()
            onStartVideo: if (page.room.media) page.room.media.startVideo()
            onStopVideo: if (page.room.media) page.room.media.stopVideo()
        }
    }

    RoomToolsLayer {
        id: toolsLayer
        room: page.room
        context: page
    }

    // Over the whole page, header included, while a video note records; filled by the
    // video-note view.
    Item {
        objectName: "videoNoteOverlaySlot"
        parent: page
        anchors.fill: parent
        z: 10
        ComponentHost {
            anchors.fill: parent
            component: !!page.room.media && !!page.room.media.videoOverlay ? videoOverlayView : null
        }
        Component {
            id: videoOverlayView
            VideoNoteOverlayView {
                height: parent ? parent.height : 0
                model: page.room.media.videoOverlay
            }
        }
    }
}
