pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Billing
import OrvelId.GroupCalls
import OrvelId.CallHistory

// The calls section: the personal room, the meeting entries and the merged call history.
Page {
    id: page
    objectName: "callHistoryScreen"

    property var routePage
    required property CallHistoryViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
        function onPasswordRequested() { passwordDialog.open() }
        function onTemporaryRoomCreated(code, link, password) { tempSheet.show(code, link, password) }
        function onAiTwinRequested(row) {
            twinSheet.twin = page.viewModel.aiTwin(row)
            twinSheet.open()
        }
    }

    TemporaryMeetingSheet {
        id: tempSheet
        viewModel: page.viewModel
        onShareRequested: (link, anchor) => page.viewModel.shareLink(link, anchor)
    }

    AiTwinTranscriptSheet { id: twinSheet }

    RoomPasswordDialog {
        id: passwordDialog
        title: L10n.callHistoryCreateMeeting
        onChosen: password => page.viewModel.createTemporaryRoom(password)
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Item { Layout.preferredWidth: contactsButton.width + 130 }
            AppText {
                objectName: "screenTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.callHistoryTitle
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            BalanceChip { Layout.preferredWidth: 120 }
            ToolButton {
                id: contactsButton
                objectName: "callHistoryContactsButton"
                ToolTip.visible: hovered
                ToolTip.text: L10n.callHistoryContacts
                onClicked: page.viewModel.openContacts()
                contentItem: AppIcon { name: "contacts"; size: 22; color: AppColors.textPrimary }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ActiveGroupCallBanner {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            model: page.viewModel.banner
        }

        // The room, the meeting entries and the cards scroll as one column (Qt 6.4's views
        // cannot make a list header out of a bound component of this file).
        Flickable {
            id: list
            objectName: "callHistoryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            contentWidth: width
            contentHeight: column.implicitHeight + 16
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: 16
                width: list.width - 32
                spacing: 10

                Item { Layout.preferredHeight: 6 }

                // The personal room.
                Rectangle {
                    objectName: "personalRoomCard"
                    Layout.fillWidth: true
                    implicitHeight: roomColumn.implicitHeight + 32
                    radius: 16
                    color: AppColors.card
                    border.color: AppColors.border
                    ColumnLayout {
                        id: roomColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12
                        Spinner {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            color: AppColors.primary
                            visible: page.viewModel.roomLoading
                            running: visible
                        }
                        RowLayout {
                            visible: page.viewModel.roomFailed
                            spacing: 8
                            AppIcon { name: "link_off"; size: 22; color: AppColors.textSecondary }
                            AppText {
                                Layout.fillWidth: true
                                text: L10n.callHistoryFailedLoadRoom
                                textFormat: Text.PlainText
                                color: AppColors.textSecondary
                            }
                            Button {
                                objectName: "roomRetry"
                                flat: true
                                text: L10n.retry
                                onClicked: page.viewModel.refreshPersonalRoom()
                            }
                        }
                        RowLayout {
                            visible: !page.viewModel.roomLoading && !page.viewModel.roomFailed
                            spacing: 10
                            Rectangle {
                                implicitWidth: 36
                                implicitHeight: 36
                                radius: 10
                                color: AppColors.primary
                                AppIcon { anchors.centerIn: parent; name: "videocam"; size: 20; color: "white" }
                            }
                            AppText {
                                Layout.fillWidth: true
                                text: L10n.callHistoryYourRoom
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: AppColors.textPrimary
                            }
                        }
                        Rectangle {
                            visible: !page.viewModel.roomLoading && !page.viewModel.roomFailed
                            Layout.fillWidth: true
                            implicitHeight: 40
                            radius: 10
                            color: AppColors.alpha(AppColors.primary, 8)
                            AppText {
                                objectName: "personalRoomLink"
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                verticalAlignment: Text.AlignVCenter
                                text: page.viewModel.roomLink
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: AppColors.primary
                            }
                        }
                        RowLayout {
                            visible: !page.viewModel.roomLoading && !page.viewModel.roomFailed
                            Layout.fillWidth: true
                            spacing: 8
                            CallActionTile {
                                objectName: "roomCopy"
                                icon: "content_copy"
                                label: L10n.callHistoryCopy
                                tint: "#06B6D4"
                                onActivated: page.viewModel.copyRoomLink()
                            }
                            CallActionTile {
                                id: roomShare
                                objectName: "roomShare"
                                icon: "share"
                                label: L10n.callHistoryShare
                                tint: "#A855F7"
                                onActivated: page.viewModel.shareRoomLink(roomShare)
                            }
                            CallActionTile {
                                objectName: "roomEnter"
                                icon: "videocam"
                                label: L10n.callHistoryEnter
                                filled: true
                                tint: AppColors.primary
                                onActivated: page.viewModel.enterRoom()
                            }
                        }
                    }
                }

                MeetingEntryCard {
                    objectName: "createMeetingEntry"
                    icon: "add"
                    label: L10n.callHistoryCreateMeeting
                    tint: "#F59E0B"
                    busy: page.viewModel.creatingRoom
                    onActivated: page.viewModel.createMeeting()
                }
                MeetingEntryCard {
                    objectName: "meetingSummariesEntry"
                    icon: "smart_toy"
                    label: L10n.callHistoryMeetingSummaries
                    tint: "#8B5CF6"
                    onActivated: page.viewModel.openMeetingSummaries()
                }
                MeetingEntryCard {
                    objectName: "meetingRecordingsEntry"
                    icon: "fiber_manual_record"
                    label: L10n.callHistoryMeetingRecordings
                    tint: "#EF4444"
                    onActivated: page.viewModel.openMeetingRecordings()
                }

                // Section heading.
                RowLayout {
                    Layout.topMargin: 8
                    spacing: 8
                    Rectangle { implicitWidth: 4; implicitHeight: 18; radius: 2; color: AppColors.primary }
                    AppText {
                        text: L10n.callHistoryTab
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        color: AppColors.textPrimary
                    }
                }

                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    color: AppColors.primary
                    visible: page.viewModel.loading
                    running: visible
                }
                ColumnLayout {
                    objectName: "historyFailed"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.viewModel.loadFailed
                    AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 32; color: AppColors.error }
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        text: L10n.loadError
                        textFormat: Text.PlainText
                        color: AppColors.textPrimary
                    }
                    Button {
                        objectName: "historyRetry"
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        text: L10n.retry
                        onClicked: page.viewModel.refreshHistory()
                    }
                }
                AppText {
                    objectName: "noCalls"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                    visible: page.viewModel.empty
                    text: L10n.callHistoryNoCalls
                    textFormat: Text.PlainText
                    color: AppColors.textSecondary
                }
                Item { Layout.preferredHeight: 2 }

                LayoutRepeater {
                    model: page.viewModel.entries
                    delegate: CallHistoryCard {
                        id: historyCard
                        required property int index
                        Layout.fillWidth: true
                        callingBack: page.viewModel.callingBack
                        onCallBackRequested: page.viewModel.callBack(historyCard.index)
                        onTapped: page.viewModel.openEntry(historyCard.index)
                    }
                }
            }

            PullToRefresh {
                flickable: list
                onRefresh: page.viewModel.pullToRefresh()
            }
        }
    }
}
