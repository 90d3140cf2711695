pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Contacts

// The people the user is connected with, the requests received and the requests sent, with
// a search over names and usernames.
Page {
    id: page
    objectName: "contactsScreen"

    property RoutePage routePage
    required property ContactsViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, error) { SnackBar.show(page, text, error) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        height: 56
        AppText {
            anchors.centerIn: parent
            text: L10n.contactsTitle
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        ToolButton {
            objectName: "findPeople"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: L10n.contactsSearchPeople
            ToolTip.visible: hovered
            onClicked: page.viewModel.findPeople()
            contentItem: AppIcon { name: "person_add"; size: 22; color: AppColors.textPrimary }
        }
    }

    component MiniButton: AbstractButton {
        id: mini
        property string iconName
        property var colors: [AppColors.accent, AppColors.accent]
        property string tip
        implicitWidth: 34
        implicitHeight: 34
        hoverEnabled: true
        ToolTip.text: mini.tip
        ToolTip.visible: mini.hovered
        background: Item {
            BoxShadow {
                anchors.fill: parent
                boxRadius: 17
                blur: 10
                color: AppColors.alpha(mini.colors[0], 35)
            }
            Rectangle {
                anchors.fill: parent
                radius: 17
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: mini.colors[0] }
                    GradientStop { position: 1; color: mini.colors[mini.colors.length - 1] }
                }
            }
        }
        contentItem: AppIcon { name: mini.iconName; size: 18; color: "white" }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DesktopTextField {
            id: search
            objectName: "contactsSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            placeholderText: L10n.contactsSearchHint
            leftPadding: 40
            rightPadding: 40
            onTextChanged: page.viewModel.query = text
            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: AppColors.textSecondary
            }
            ToolButton {
                objectName: "clearSearch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: page.viewModel.query.length > 0
                onClicked: search.text = ""
                contentItem: AppIcon { name: "close"; size: 18; color: AppColors.textSecondary }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "contactsSpinner"
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: page.viewModel.loading
                running: visible
                color: AppColors.primary
            }

            EmptyStateView {
                objectName: "contactsEmpty"
                anchors.fill: parent
                visible: !page.viewModel.loading && page.viewModel.empty
                icon: page.viewModel.query.length > 0 ? "search_off" : "people"
                title: page.viewModel.query.length > 0 ? L10n.contactsNotFound : L10n.contactsEmpty
                gradientColors: ["#06B6D4", "#3B82F6"]
                action: page.viewModel.query.length > 0 ? null : addButton
            }
            FilledButton {
                id: addButton
                objectName: "addContact"
                visible: !page.viewModel.loading && page.viewModel.empty && page.viewModel.query.length === 0
                text: L10n.contactsAdd
                onClicked: page.viewModel.addContact()
            }

            ListView {
                id: list
                objectName: "contactsList"
                anchors.fill: parent
                visible: !page.viewModel.loading && !page.viewModel.empty
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                model: page.viewModel.contacts

                PullToRefresh {
                    flickable: list
                    enabled: !page.viewModel.refreshing
                    onRefresh: page.viewModel.reload()
                }

                delegate: AppItemDelegate {
                    id: tile
                    required property string userId
                    required property string name
                    required property var username
                    required property int kind
                    required property var conversationId
                    required property bool localPending
                    required property string initial
                    required property color ringColor
                    required property bool canResend
                    required property url avatarSource

                    objectName: "contactTile_" + tile.userId
                    width: ListView.view ? ListView.view.width : 0
                    leftPadding: 16
                    rightPadding: 16
                    onClicked: page.viewModel.openProfile(tile.userId)

                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            radius: 22
                            color: AppColors.alpha(tile.ringColor, 18)
                            border.width: 2
                            border.color: tile.ringColor
                            CentredText {
                                visible: avatar.status !== Image.Ready
                                text: tile.initial
                                textFormat: Text.PlainText
                                font.weight: Font.Bold
                                color: tile.ringColor
                            }
                            Image {
                                id: avatar
                                anchors.fill: parent
                                anchors.margins: 3
                                source: tile.avatarSource
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                visible: avatar.status === Image.Ready
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                AppText {
                                    Layout.maximumWidth: tile.width - 220
                                    text: tile.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.weight: Font.DemiBold
                                    color: AppColors.textPrimary
                                }
                                AppIcon {
                                    objectName: "pendingMark"
                                    visible: tile.localPending
                                    name: "sync"
                                    size: 14
                                    color: "grey"
                                }
                                // Lets this row, and so the column, take the tile's free width
                                // when the line below is hidden: a layout whose items cannot
                                // grow stops at its preferred width, and the tile's buttons
                                // then stood in the middle.
                                Item { Layout.fillWidth: true }
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: tile.kind === ContactListModel.IncomingKind ? L10n.contactsWantsToConnect
                                    : tile.kind === ContactListModel.PendingKind ? L10n.contactsPendingConfirmation
                                    : (tile.username ? "@" + tile.username : "")
                                textFormat: Text.PlainText
                                font.weight: tile.kind === ContactListModel.IncomingKind ? Font.Bold : Font.Normal
                                color: tile.kind === ContactListModel.IncomingKind ? AppColors.warning : AppColors.textSecondary
                            }
                        }
                        Row {
                            visible: tile.kind === ContactListModel.IncomingKind
                            spacing: 8
                            MiniButton {
                                objectName: "acceptRequest"
                                iconName: "check"
                                colors: ["#22C55E", "#16A34A"]
                                tip: L10n.userProfileAccept
                                onClicked: page.viewModel.accept(tile.userId)
                            }
                            MiniButton {
                                objectName: "declineRequest"
                                iconName: "close"
                                colors: [AppColors.error, AppColors.error]
                                tip: L10n.userProfileDecline
                                onClicked: page.viewModel.decline(tile.userId)
                            }
                        }
                        Row {
                            // Until the service confirms the acceptance there is no
                            // conversation to write in or call through.
                            visible: tile.kind === ContactListModel.AcceptedKind && !!tile.conversationId
                            spacing: 4
                            ToolButton {
                                objectName: "messageContact"
                                ToolTip.text: L10n.contactsMessage
                                ToolTip.visible: hovered
                                onClicked: page.viewModel.message(tile.userId)
                                contentItem: AppIcon { name: "chat_bubble_outline"; size: 20; color: AppColors.accent }
                            }
                            ToolButton {
                                objectName: "callContact"
                                ToolTip.text: L10n.contactsCall
                                ToolTip.visible: hovered
                                onClicked: page.viewModel.call(tile.userId)
                                contentItem: AppIcon { name: "phone"; size: 20; color: AppColors.accent }
                            }
                        }
                        ToolButton {
                            objectName: "resendRequest"
                            visible: tile.kind === ContactListModel.PendingKind
                            enabled: tile.canResend
                            ToolTip.text: tile.canResend ? L10n.contactsResend : L10n.contactsResendTimeout
                            ToolTip.visible: hovered
                            hoverEnabled: true
                            onClicked: page.viewModel.resend(tile.userId)
                            contentItem: AppIcon {
                                name: "refresh"
                                size: 20
                                color: tile.canResend ? AppColors.accent : AppColors.alpha(AppColors.textSecondary, 40)
                            }
                        }
                    }
                }
            }
        }
    }
}
