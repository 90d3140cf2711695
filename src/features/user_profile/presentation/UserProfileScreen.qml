pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Presence
import OrvelId.UserProfile

// Another user's page: avatar, names, presence, the action area for where the two stand, and
// what they shared in their direct conversation.
Page {
    id: page
    objectName: "userProfileScreen"

    property var routePage
    required property UserProfileViewModel viewModel
    readonly property UserProfileViewModel vm: page.viewModel
    readonly property color ring: AppColors.rainbowColorFor(page.vm.colorKey)

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.vm
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "userProfileBack"
                visible: !!page.routePage
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                objectName: "userProfileTitle"
                Layout.fillWidth: true
                text: page.vm.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "userProfileShare"
                visible: page.vm.loaded
                onClicked: shareSheet.open()
                contentItem: AppIcon { name: "share"; size: 22; color: AppColors.textPrimary }
            }
            ToolButton {
                objectName: "userProfileMore"
                visible: page.vm.loaded
                onClicked: moreSheet.open()
                contentItem: AppIcon { name: "more_vert"; size: 22; color: AppColors.textPrimary }
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        visible: page.vm.body === UserProfileViewModel.Loading
        width: 36
        height: 36
        color: AppColors.accent
    }

    ColumnLayout {
        objectName: "userProfileError"
        anchors.centerIn: parent
        visible: page.vm.body === UserProfileViewModel.Error
        spacing: 12
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: AppColors.error }
        AppText { text: L10n.userProfileLoadError; textFormat: Text.PlainText; color: AppColors.textPrimary }
    }

    component GradientButton: Rectangle {
        id: button
        property color from
        property color to
        property string iconName
        property string label
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: 48
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.from }
            GradientStop { position: 1; color: button.to }
        }
        RowLayout {
            anchors.centerIn: parent
            spacing: 8
            AppIcon { name: button.iconName; size: 18; color: "white" }
            AppText { text: button.label; textFormat: Text.PlainText; color: "white"; font.pixelSize: 14; font.weight: Font.DemiBold }
        }
        TapArea {
            anchors.fill: parent
            onActivated: button.tapped()
            Accessible.role: Accessible.Button
            Accessible.name: button.label
        }
    }

    Flickable {
        id: body
        anchors.fill: parent
        visible: page.vm.body === UserProfileViewModel.Content
        contentHeight: content.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((body.width - width) / 2)
            y: 24
            width: Math.min(body.width - 32, 720)
            spacing: 12

            // The avatar in its ring.
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 120
                height: 120
                radius: 60
                color: "transparent"
                border.width: 3
                border.color: page.ring
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -8
                    radius: width / 2
                    z: -1
                    color: AppColors.alpha(page.ring, 15)
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 6
                    radius: width / 2
                    clip: true
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.lighter(page.ring, 1.3) }
                        GradientStop { position: 1; color: Qt.darker(page.ring, 1.4) }
                    }
                    CentredText {
                        visible: avatarImage.status !== Image.Ready
                        text: page.vm.initial
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 40
                        font.weight: Font.Bold
                    }
                    Image {
                        id: avatarImage
                        anchors.fill: parent
                        visible: status === Image.Ready
                        source: page.vm.avatarUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
            }

            // No wider than the column: a long name is cut on one line beside its pencil,
            // never laid out past both edges.
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: false
                Layout.maximumWidth: content.width
                visible: page.vm.nameRowText.length > 0
                spacing: 6
                NameText {
                    objectName: "userProfileName"
                    text: page.vm.nameRowText
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: AppColors.textPrimary
                }
                ToolButton {
                    objectName: "userProfileEditAlias"
                    onClicked: page.vm.editAlias()
                    contentItem: AppIcon { name: "edit"; size: 18; color: AppColors.textSecondary }
                }
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: content.width
                visible: page.vm.handle.length > 0
                text: page.vm.handle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppColors.textSecondary
            }
            PresenceLabel {
                Layout.alignment: Qt.AlignHCenter
                userId: page.vm.userId
                color: AppColors.textSecondary
            }

            // The action area.
            Item {
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: actions.implicitHeight
                StackLayout {
                    id: actions
                    objectName: "userProfileActions"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    currentIndex: page.vm.action
                    implicitHeight: 56
                    Item {
                        Spinner { anchors.centerIn: parent; width: 28; height: 28; color: AppColors.accent }
                    }
                    Rectangle {
                        objectName: "blockedBanner"
                        radius: 12
                        color: AppColors.alpha(AppColors.error, 8)
                        border.width: 1
                        border.color: AppColors.alpha(AppColors.error, 30)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 4
                            AppIcon { name: "block"; size: 20; color: AppColors.error }
                            AppText { Layout.fillWidth: true; text: L10n.contactBlocked; textFormat: Text.PlainText; color: AppColors.error; maximumLineCount: 1; elide: Text.ElideRight }
                            Button { objectName: "bannerUnblock"; flat: true; text: L10n.contactUnblock; onClicked: page.vm.unblock() }
                        }
                    }
                    Rectangle {
                        radius: 12
                        color: AppColors.alpha(AppColors.surface, 50)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            AppIcon { name: "block"; size: 20; color: AppColors.textSecondary }
                            AppText { Layout.fillWidth: true; text: L10n.contactYouAreBlocked; textFormat: Text.PlainText; color: AppColors.textSecondary; wrapMode: Text.Wrap }
                        }
                    }
                    RowLayout {
                        spacing: 12
                        GradientButton {
                            objectName: "profileMessage"
                            from: "#06B6D4"; to: "#3B82F6"
                            iconName: "chat_bubble"
                            label: L10n.userProfileMessage
                            onTapped: page.vm.openChat()
                        }
                        GradientButton {
                            objectName: "profileCall"
                            from: "#22C55E"; to: "#16A34A"
                            iconName: "call"
                            label: L10n.userProfileCall
                            onTapped: page.vm.startCall()
                        }
                    }
                    Button {
                        enabled: false
                        icon.source: ""
                        text: "⌛ " + L10n.userProfileRequestSent
                    }
                    RowLayout {
                        spacing: 12
                        GradientButton {
                            objectName: "profileAccept"
                            from: "#22C55E"; to: "#16A34A"
                            iconName: "check"
                            label: L10n.userProfileAccept
                            onTapped: page.vm.acceptRequest()
                        }
                        Button {
                            objectName: "profileDecline"
                            Layout.fillWidth: true
                            text: L10n.userProfileDecline
                            onClicked: page.vm.declineRequest()
                        }
                    }
                    RowLayout {
                        GradientButton {
                            objectName: "profileAddContact"
                            from: "#06B6D4"; to: "#8B5CF6"
                            iconName: "person_add"
                            label: L10n.userProfileAddToContacts
                            onTapped: page.vm.sendContactRequest()
                        }
                    }
                }
            }

            // Once the direct conversation is known.
            LayoutRepeater {
                model: page.vm.sharedMedia !== null ? 1 : 0
                delegate: InlineSharedMediaView {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    media: page.vm.sharedMedia
                    onCopied: SnackBar.show(page, L10n.userProfileCopied, false)
                }
            }
        }
    }

    AppBottomSheet {
        id: shareSheet
        objectName: "userProfileShareSheet"
        ColumnLayout {
            width: parent.width
            AppItemDelegate {
                Layout.fillWidth: true
                objectName: "shareContact"
                onClicked: {
                    shareSheet.close()
                    page.vm.shareContact()
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "share"; size: 22; color: AppColors.accent }
                    ColumnLayout {
                        spacing: 2
                        AppText { text: L10n.userProfileShareContact; textFormat: Text.PlainText; color: AppColors.textPrimary }
                        AppText { text: L10n.userProfileShareContactDesc; textFormat: Text.PlainText; color: AppColors.textSecondary; font.pixelSize: 12 }
                    }
                }
            }
            AppItemDelegate {
                Layout.fillWidth: true
                objectName: "copyProfileLink"
                onClicked: {
                    shareSheet.close()
                    page.vm.copyLink()
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "content_copy"; size: 22; color: AppColors.accent }
                    AppText { text: L10n.userProfileCopyLink; textFormat: Text.PlainText; color: AppColors.textPrimary }
                }
            }
        }
    }

    component MenuRow: AppItemDelegate {
        id: menuRow
        property string iconName
        property color tint
        property string label
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 12
            AppIcon { name: menuRow.iconName; size: 22; color: menuRow.tint }
            AppText { text: menuRow.label; textFormat: Text.PlainText; color: menuRow.tint }
        }
    }

    AppBottomSheet {
        id: moreSheet
        objectName: "userProfileMoreSheet"
        ColumnLayout {
            width: parent.width
            MenuRow {
                objectName: "menuRemoveContact"
                visible: page.vm.showsRemove
                iconName: "person_remove"
                tint: AppColors.error
                label: L10n.contactDeleteTitle
                onClicked: {
                    moreSheet.close()
                    removeDialog.open()
                }
            }
            MenuRow {
                objectName: "menuRevoke"
                visible: page.vm.showsRevoke
                iconName: "cancel"
                tint: AppColors.textSecondary
                label: L10n.contactRevokeRequest
                onClicked: {
                    moreSheet.close()
                    page.vm.revokeRequest()
                }
            }
            MenuRow {
                objectName: page.vm.iBlockedThem ? "menuUnblock" : "menuBlock"
                iconName: page.vm.iBlockedThem ? "lock_open" : "block"
                tint: page.vm.iBlockedThem ? AppColors.primary : AppColors.error
                label: page.vm.iBlockedThem ? L10n.contactUnblock : L10n.contactBlock
                onClicked: {
                    moreSheet.close()
                    if (page.vm.iBlockedThem)
                        page.vm.unblock()
                    else
                        blockDialog.open()
                }
            }
        }
    }

    component Confirm: ConfirmDialog {
        id: dialog
        signal confirmed()
        acceptName: dialog.objectName + "Confirm"
        onAccepted: dialog.confirmed()
    }
    Confirm {
        id: blockDialog
        objectName: "blockDialog"
        width: Math.min(page.width - 48, 420)
        title: L10n.contactBlockTitle
        text: L10n.contactBlockConfirm
        confirmText: L10n.contactBlock
        onConfirmed: page.vm.block()
    }
    Confirm {
        id: removeDialog
        objectName: "removeDialog"
        width: Math.min(page.width - 48, 420)
        title: L10n.contactDeleteTitle
        text: L10n.contactDeleteConfirm
        confirmText: L10n.contactDeleteTitle
        onConfirmed: page.vm.removeContact()
    }
}
