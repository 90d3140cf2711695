pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// Contacts: find a person by exact nickname or e-mail and send a request; answer incoming
// requests; follow the sent ones.
Page {
    id: page
    objectName: "contactRequestsScreen"

    property RoutePage routePage
    required property ContactRequestsViewModel viewModel

    background: Rectangle { color: AppColors.background }
    Component.onCompleted: page.viewModel.start()

    Connections {
        target: page.viewModel
        function onSnack(text: string, isError: bool) { SnackBar.show(page, text, isError) }
    }

    component CenterText: AppText {
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }
    component RoundAction: Rectangle {
        id: action
        property string iconName
        property color tint
        signal tapped()
        implicitWidth: 36
        implicitHeight: 36
        radius: 18
        color: AppColors.alpha(action.tint, 15)
        AppIcon { anchors.centerIn: parent; name: action.iconName; size: 20; color: action.tint }
        TapArea { anchors.fill: parent; onActivated: action.tapped() }
    }

    header: ColumnLayout {
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            implicitHeight: 56
            background: Rectangle { color: AppColors.background }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                ToolButton {
                    objectName: "contactsBackButton"
                    onClicked: if (page.routePage) page.routePage.close()
                    contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.contactRequestsTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
            }
        }
        TabBar {
            id: tabs
            objectName: "contactTabs"
            Layout.fillWidth: true
            currentIndex: page.viewModel.tab
            onCurrentIndexChanged: page.viewModel.tab = tabs.currentIndex
            background: Rectangle { color: AppColors.background }
            Repeater {
                model: [L10n.contactRequestsSearch, L10n.contactRequestsIncoming, L10n.contactRequestsSent]
                delegate: TabButton {
                    id: tabButton
                    required property string modelData
                    required property int index
                    objectName: "contactTab_" + tabButton.index
                    text: tabButton.modelData
                    contentItem: AppText {
                        text: tabButton.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font.weight: Font.DemiBold
                        color: tabs.currentIndex === tabButton.index ? AppColors.primary : AppColors.textSecondary
                    }
                }
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: page.viewModel.tab

        // Search.
        ColumnLayout {
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 8
                DesktopTextField {
                    id: searchField
                    objectName: "contactSearchField"
                    Layout.fillWidth: true
                    iconName: "search"
                    label: L10n.contactRequestsSearchHint
                    text: page.viewModel.searchText
                    onTextEdited: page.viewModel.searchText = searchField.text
                    onAccepted: page.viewModel.search()
                }
                Item {
                    implicitWidth: 44
                    implicitHeight: 44
                    Spinner { anchors.centerIn: parent; width: 20; height: 20; color: AppColors.primary; visible: page.viewModel.searching }
                    ToolButton {
                        objectName: "contactSearchButton"
                        anchors.fill: parent
                        visible: !page.viewModel.searching
                        enabled: !page.viewModel.searching
                        onClicked: page.viewModel.search()
                        contentItem: AppIcon { name: "arrow_forward"; size: 22; color: AppColors.primary }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Spinner {
                    anchors.centerIn: parent
                    color: AppColors.primary
                    visible: page.viewModel.searchBody === ContactRequestsViewModel.Spinner
                }
                CenterText {
                    objectName: "contactSearchMessage"
                    visible: page.viewModel.searchBody === ContactRequestsViewModel.Help
                             || page.viewModel.searchBody === ContactRequestsViewModel.NoUsers
                    text: page.viewModel.searchBody === ContactRequestsViewModel.Help
                          ? L10n.contactRequestsSearchHelp : L10n.contactRequestsNoUsers
                }
                ListView {
                    id: hitList
                    anchors.fill: parent
                    clip: true
                    visible: page.viewModel.searchBody === ContactRequestsViewModel.Hits
                    model: page.viewModel.hits
                    delegate: PersonRow {
                        id: hit
                        required property var modelData
                        objectName: "contactHit_" + hit.modelData.id
                        width: hitList.width
                        avatarUrl: hit.modelData.avatarUrl
                        letter: hit.modelData.letter
                        title: hit.modelData.title
                        subtitle: hit.modelData.subtitle
                        subtitleColor: hit.modelData.subtitleKind === ContactRequestsViewModel.Sent
                                       ? AppColors.primary : AppColors.textSecondary
                        onTapped: page.viewModel.openProfile(hit.modelData.id)
                        ToolButton {
                            objectName: "contactSendButton"
                            visible: hit.modelData.maySend
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.contactRequestsSendTooltip
                            onClicked: confirmSheet.ask(hit.modelData.id, hit.modelData.title)
                            contentItem: AppIcon { name: "person_add"; size: 22; color: AppColors.primary }
                        }
                        AppIcon {
                            objectName: "contactCooldownIcon"
                            visible: !hit.modelData.maySend
                            name: "hourglass_empty"
                            size: 20
                            color: AppColors.textSecondary
                        }
                    }
                }
            }
        }

        // Incoming.
        Item {
            CenterText {
                visible: incomingList.count === 0
                text: L10n.contactRequestsNoIncoming
            }
            ListView {
                id: incomingList
                objectName: "incomingList"
                anchors.fill: parent
                clip: true
                model: page.viewModel.incoming
                // An answered request goes and the next moves up under the pointer: the
                // second press of a double click is not for it.
                onCountChanged: answeredGuard.arm()
                PressGuard {
                    id: answeredGuard
                    item: incomingList
                }
                delegate: PersonRow {
                    id: incoming
                    required property var modelData
                    objectName: "incomingRequest_" + incoming.modelData.id
                    width: incomingList.width
                    avatarUrl: incoming.modelData.avatarUrl
                    letter: incoming.modelData.letter
                    title: incoming.modelData.title
                    subtitle: incoming.modelData.username
                    tappable: incoming.modelData.personId.length > 0
                    onTapped: page.viewModel.openProfile(incoming.modelData.personId)
                    RoundAction {
                        objectName: "rejectIncomingButton"
                        visible: incoming.modelData.answerable
                        iconName: "close"
                        tint: AppColors.error
                        onTapped: page.viewModel.reject(incoming.modelData.id)
                    }
                    RoundAction {
                        objectName: "acceptIncomingButton"
                        visible: incoming.modelData.answerable
                        iconName: "check"
                        tint: AppColors.success
                        onTapped: page.viewModel.accept(incoming.modelData.id)
                    }
                }
            }
        }

        // Sent.
        Item {
            CenterText {
                visible: sentList.count === 0
                text: L10n.contactRequestsNoSent
            }
            ListView {
                id: sentList
                objectName: "sentList"
                anchors.fill: parent
                clip: true
                model: page.viewModel.sent
                delegate: PersonRow {
                    id: sent
                    required property var modelData
                    readonly property color tone: sent.modelData.tone === ContactRequestsViewModel.Accepted
                                                  ? AppColors.success
                                                  : sent.modelData.tone === ContactRequestsViewModel.Rejected
                                                    ? AppColors.error : AppColors.textSecondary
                    objectName: "sentRequest_" + sent.modelData.personId
                    width: sentList.width
                    avatarUrl: sent.modelData.avatarUrl
                    letter: sent.modelData.letter
                    title: sent.modelData.title
                    subtitle: sent.modelData.status
                    subtitleColor: sent.tone
                    tappable: sent.modelData.personId.length > 0
                    onTapped: page.viewModel.openProfile(sent.modelData.personId)
                    Rectangle {
                        implicitWidth: badgeText.implicitWidth + 20
                        implicitHeight: 24
                        radius: 12
                        color: AppColors.alpha(sent.tone, sent.modelData.tone === ContactRequestsViewModel.Secondary ? 12 : 15)
                        AppText {
                            id: badgeText
                            anchors.centerIn: parent
                            text: sent.modelData.status
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: sent.tone
                        }
                    }
                }
            }
        }
    }

    // "Send contact request to …?"
    AppBottomSheet {
        id: confirmSheet
        objectName: "contactConfirmSheet"
        asks: true
        property string userId
        property string name
        function ask(id: string, displayName: string) {
            confirmSheet.userId = id
            confirmSheet.name = displayName
            confirmSheet.open()
        }
        ColumnLayout {
            width: confirmSheet.availableWidth
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 64
                implicitHeight: 64
                radius: 32
                color: AppColors.alpha(AppColors.primary, 15)
                AppIcon { anchors.centerIn: parent; name: "person_add"; size: 32; color: AppColors.primary }
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.contactRequestTitle
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.contactRequestConfirm(confirmSheet.name)
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                OutlinedButton {
                    objectName: "contactConfirmCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: L10n.cancel
                    onClicked: confirmSheet.close()
                }
                FilledButton {
                    objectName: "contactConfirmSend"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: L10n.contactRequestSend
                    onClicked: {
                        confirmSheet.close()
                        page.viewModel.sendRequest(confirmSheet.userId)
                    }
                }
            }
        }
    }
}
