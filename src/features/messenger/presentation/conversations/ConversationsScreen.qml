// Not bound: the list's header and footer would not load (Qt 6.4 refuses to make a bound
// component from a list view's header), so the delegates reach the page by its id.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Billing
import OrvelId.Messenger
import OrvelId.Conversations

// The messenger's home: chips, name filter and message search over the conversations, the
// entries above them and the rows with their swipe and menu actions.
Page {
    id: page
    objectName: "conversationsScreen"

    property RoutePage routePage
    required property ConversationsViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Component.onCompleted: page.viewModel.start()
    // The nickname check waits for the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: page.viewModel.usernameGate.check()
    }

    header: Rectangle {
        implicitHeight: headerColumn.implicitHeight + 8
        color: AppColors.background
        ColumnLayout {
            id: headerColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            spacing: 8

            Item {
                Layout.fillWidth: true
                implicitHeight: 52
                AppText {
                    anchors.centerIn: parent
                    text: L10n.tabMessenger
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    BalanceChip { anchors.verticalCenter: parent.verticalCenter }
                    Item {
                        objectName: "contactRequestsButton"
                        width: 40
                        height: 40
                        AppIcon { anchors.centerIn: parent; name: "person_add"; size: 24; color: AppColors.textPrimary }
                        Rectangle {
                            objectName: "contactRequestsBadge"
                            visible: MessengerStore.contactRequests.length > 0
                            anchors.right: parent.right
                            anchors.top: parent.top
                            width: Math.max(18, requestCount.implicitWidth + 8)
                            height: 18
                            radius: 9
                            color: AppColors.error
                            AppText {
                                id: requestCount
                                anchors.centerIn: parent
                                text: String(MessengerStore.contactRequests.length)
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.bold: true
                                color: "white"
                            }
                        }
                        TapArea {
                            anchors.fill: parent
                            onActivated: page.viewModel.openContactRequests()
                        }
                    }
                }
            }

            TextField {
                id: searchField
                objectName: "conversationSearchField"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                placeholderText: L10n.chatSearchHint
                leftPadding: 40
                rightPadding: 40
                color: AppColors.textPrimary
                onTextEdited: page.viewModel.editQuery(searchField.text)
                // Escape empties the search first; an empty field leaves the key to the page.
                Keys.onEscapePressed: (event) => {
                    event.accepted = searchField.text.length > 0
                    if (event.accepted) {
                        searchField.clear()
                        page.viewModel.clearQuery()
                    }
                }
                background: Rectangle {
                    implicitHeight: 42
                    radius: 12
                    color: AppColors.surface
                    border.width: 1
                    border.color: AppColors.border
                }
                AppIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: AppColors.textSecondary
                }
                AppIcon {
                    objectName: "searchClearButton"
                    visible: page.viewModel.query.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "close"
                    size: 20
                    color: AppColors.textSecondary
                    TapArea {
                        anchors.fill: parent
                        onActivated: {
                            searchField.clear()
                            page.viewModel.clearQuery()
                        }
                    }
                }
            }

            Flickable {
                Layout.fillWidth: true
                implicitHeight: 36
                contentWidth: chips.implicitWidth + 32
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: chips
                    x: 16
                    spacing: 8
                    Repeater {
                        model: [L10n.messengerFilterAll, L10n.messengerFilterUnread,
                            L10n.messengerFilterPersonal, L10n.messengerFilterGroups,
                            L10n.messengerFilterChannels]
                        delegate: TabChip {
                            id: chip
                            required property int index
                            required property string modelData
                            objectName: "filterChip_" + chip.index
                            label: chip.modelData
                            selected: page.viewModel.filter === chip.index
                            badge: chip.index === ConversationsViewModel.Unread && page.viewModel.showsUnreadBadge
                                   ? page.viewModel.unreadTotal : 0
                            onTapped: page.viewModel.selectFilter(chip.index)
                        }
                    }
                }
            }
        }
    }

    Spinner {
        objectName: "conversationsLoading"
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.viewModel.body === ConversationsViewModel.Loading
        running: visible
    }

    ColumnLayout {
        objectName: "conversationsEmpty"
        anchors.centerIn: parent
        visible: page.viewModel.body === ConversationsViewModel.Empty
        spacing: 10
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "chat_bubble_outline"; size: 72; color: AppColors.textSecondary }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.convNoDialogs
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: L10n.convFindUserToChat
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
    }

    ListView {
        id: list
        objectName: "conversationList"
        anchors.fill: parent
        visible: page.viewModel.body === ConversationsViewModel.List
        clip: true
        model: page.viewModel.rows
        boundsBehavior: Flickable.DragOverBounds
        // Room under the last row for the floating button, which would cover its badges.
        bottomMargin: 96
        ScrollBar.vertical: ScrollBar {}
        // A chat that moves up with a new message, or a request answered above the rows, puts
        // another row under a pointer that did not move: the second press of a double click
        // is not for it.
        PressGuard {
            id: rowsMoved
            item: list
            model: page.viewModel.rows
        }

        header: ColumnLayout {
            width: list.width
            spacing: 0
            LayoutRepeater {
                model: page.viewModel.contactRequests
                onCountChanged: rowsMoved.arm()
                delegate: ContactRequestTile {
                    id: requestTile
                    required property var modelData
                    objectName: "contactRequestTile_" + requestTile.modelData.id
                    Layout.fillWidth: true
                    request: requestTile.modelData
                    onAccepted: page.viewModel.acceptContactRequest(requestTile.modelData.id)
                    onRejected: page.viewModel.rejectContactRequest(requestTile.modelData.id)
                    onOpened: page.viewModel.openRequestSender(requestTile.modelData.senderId)
                }
            }
            EntryRow {
                objectName: "archiveEntry"
                Layout.fillWidth: true
                visible: page.viewModel.showsArchiveEntry
                iconName: "inventory_2"
                iconColor: "#F59E0B"
                title: L10n.messengerArchivedSection
                subtitle: String(page.viewModel.archivedCount)
                onTapped: page.viewModel.openArchive()
            }
            EntryRow {
                objectName: "analystEntry"
                Layout.fillWidth: true
                visible: page.viewModel.query.length === 0
                iconName: "auto_awesome"
                iconColor: AppColors.primary
                title: L10n.aiAnalystTitle
                subtitle: L10n.aiAnalystSubtitle
                onTapped: page.viewModel.openAnalyst()
            }
            EntryRow {
                objectName: "informerEntry"
                Layout.fillWidth: true
                visible: page.viewModel.showsInformer
                iconName: "radar"
                iconColor: "#F97316"
                title: "Informer"
                subtitle: L10n.informerBotSubtitle
                onTapped: page.viewModel.openInformer()
            }
            SavedPinnedTile {
                Layout.fillWidth: true
                visible: page.viewModel.query.length === 0
                controller: page.viewModel.savedTile
            }
        }

        delegate: ConversationTile {
            id: row
            objectName: "dismiss_" + row.conversationId
            onTapped: page.viewModel.openConversation(row.conversationId)
            onSwipedToEnd: page.viewModel.togglePin(row.conversationId)
            onSwipedToStart: page.viewModel.toggleArchive(row.conversationId)
            onMenuRequested: {
                actionsSheet.actions = page.viewModel.actionsFor(row.conversationId)
                actionsSheet.open()
            }
        }

        footer: ColumnLayout {
            width: list.width
            height: visible ? implicitHeight : 0
            spacing: 0
            visible: page.viewModel.showsMessageSearch
            RowLayout {
                objectName: "messageSearchHeader"
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 8
                AppIcon { name: "message"; size: 18; color: AppColors.textSecondary }
                AppText {
                    objectName: "messageSearchTitle"
                    Layout.fillWidth: true
                    text: page.viewModel.searchHeader
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppColors.textSecondary
                }
            }
            LayoutRepeater {
                model: page.viewModel.messageResults
                delegate: Rectangle {
                    id: result
                    required property var modelData
                    required property int index
                    objectName: "messageResult_" + index
                    Layout.fillWidth: true
                    implicitHeight: resultRow.implicitHeight + 16
                    color: AppColors.background
                    RowLayout {
                        id: resultRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        AppIcon { name: "chat_bubble_outline"; size: 20; color: AppColors.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                Layout.fillWidth: true
                                text: result.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.weight: Font.DemiBold
                                color: AppColors.textPrimary
                            }
                            AppText {
                                Layout.fillWidth: true
                                text: result.modelData.content
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppColors.textSecondary
                            }
                        }
                        AppText {
                            text: result.modelData.time
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                        }
                    }
                    TapArea {
                        anchors.fill: parent
                        enabled: result.modelData.tappable
                        onActivated: page.viewModel.openMessageResult(result.index)
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "messenger_new_chat_fab"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        radius: 28
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#06B6D4" }
            GradientStop { position: 1; color: "#8B5CF6" }
        }
        AppIcon { anchors.centerIn: parent; name: "edit"; size: 24; color: "white" }
        TapArea {
            anchors.fill: parent
            onActivated: {
                newChatSheet.model = page.viewModel.newChatSheet()
                newChatSheet.open()
            }
        }
    }

    NewChatSheet {
        id: newChatSheet
        parent: page
        onCreateChannelAsked: channelDialog.open()
    }
    NewChannelDialog {
        id: channelDialog
        parent: page
        creator: page.viewModel.channelCreator
    }
    Connections {
        target: page.viewModel.channelCreator
        // Only while the list is on screen.
        function onFailed(text) {
            if (page.visible)
                SnackBar.show(page, text, true)
        }
    }

    ConversationActionsSheet {
        id: actionsSheet
        onPinToggled: (conversationId) => page.viewModel.togglePin(conversationId)
        onArchiveToggled: (conversationId) => page.viewModel.toggleArchive(conversationId)
        onDeleteAsked: (actions) => {
            deleteDialog.actions = actions
            deleteDialog.open()
        }
    }
    DeleteChatDialog {
        id: deleteDialog
        onConfirmed: (conversationId) => page.viewModel.deleteConversation(conversationId)
    }

    // Over the whole page, its header included.
    UsernameSheet {
        parent: page
        anchors.fill: parent
        gate: page.viewModel.usernameGate
    }
}
