pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Profile

// The own profile: header with avatar and badge, the QR card, the four entries and the
// personal data; the nickname dialog, the avatar sheet and the QR scanner start here.
Page {
    id: page
    objectName: "profileScreen"

    property var routePage
    required property ProfileViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                text: L10n.profile
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "profileScanQr"
                ToolTip.visible: hovered
                ToolTip.text: L10n.profileScanQr
                onClicked: page.viewModel.openScanner()
                contentItem: AppIcon { name: "qr_code_scanner"; size: 22; color: AppColors.textPrimary }
            }
        }
    }

    // Loading: the page's outline in placeholder boxes.
    ColumnLayout {
        objectName: "profileSkeleton"
        visible: page.viewModel.body === ProfileViewModel.Loading
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        GlassCard {
            Layout.fillWidth: true
            RowLayout {
                spacing: 16
                SkeletonBox { boxWidth: 64; boxHeight: 64 }
                ColumnLayout {
                    spacing: 10
                    SkeletonBox { boxWidth: 140; boxHeight: 18 }
                    SkeletonBox { boxWidth: 100; boxHeight: 14 }
                }
            }
        }
        GlassCard {
            Layout.fillWidth: true
            SkeletonBox { anchors.left: parent.left; anchors.right: parent.right; boxHeight: 120 }
        }
        Item { Layout.fillHeight: true }
    }

    ColumnLayout {
        objectName: "profileError"
        visible: page.viewModel.body === ProfileViewModel.Error
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        spacing: 16
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 48
            color: AppColors.error
        }
        AppText {
            objectName: "profileErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.viewModel.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        FilledButton {
            objectName: "profileRetry"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.retry
            onClicked: page.viewModel.refresh()
        }
    }

    Flickable {
        id: list
        objectName: "profilePage"
        anchors.fill: parent
        visible: page.viewModel.body === ProfileViewModel.Loaded
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.DragOverBounds

        PullToRefresh {
            flickable: list
            onRefresh: page.viewModel.refresh()
        }

        ColumnLayout {
            id: column
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((list.width - width) / 2)
            y: 16
            width: Math.min(list.width - 32, 720)
            spacing: 12

            // E-mail confirmation banner.
            Rectangle {
                objectName: "verifyEmailBanner"
                visible: page.viewModel.emailBannerShown
                Layout.fillWidth: true
                implicitHeight: banner.implicitHeight + 24
                radius: 14
                color: AppColors.alpha(AppColors.warning, 14)
                border.color: AppColors.alpha(AppColors.warning, 40)
                RowLayout {
                    id: banner
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    AppIcon { name: "mail_outline"; size: 24; color: AppColors.warning }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            text: L10n.verifyEmailBannerTitle
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: L10n.verifyEmailBannerSubtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                        }
                    }
                    AppIcon { name: "chevron_right"; size: 20; color: AppColors.textSecondary }
                }
                MouseArea {
                    activeFocusOnTab: true
                    Keys.onSpacePressed: page.viewModel.openVerifyEmail()
                    Keys.onReturnPressed: page.viewModel.openVerifyEmail()
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.viewModel.openVerifyEmail()
                }
            }

            // Header: avatar, names, badge.
            GlassCard {
                Layout.fillWidth: true
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 16
                    Item {
                        id: avatar
                        objectName: "profileAvatar"
                        readonly property color ring: AppColors.rainbowColorFor(page.viewModel.colourKey)
                        implicitWidth: 72
                        implicitHeight: 72
                        Rectangle {
                            anchors.fill: parent
                            radius: 36
                            gradient: Gradient {
                                GradientStop { position: 0; color: Qt.lighter(avatar.ring, 1.3) }
                                GradientStop { position: 1; color: Qt.darker(avatar.ring, 1.4) }
                            }
                            border.width: 2.5
                            border.color: avatar.ring
                        }
                        CentredText {
                            visible: picture.status !== Image.Ready
                            text: page.viewModel.initials
                            textFormat: Text.PlainText
                            font.pixelSize: 26
                            font.weight: Font.Bold
                            color: "white"
                        }
                        Image {
                            id: picture
                            objectName: "profileAvatarImage"
                            anchors.fill: parent
                            anchors.margins: 3
                            source: page.viewModel.avatarSource
                            fillMode: Image.PreserveAspectCrop
                            visible: false
                        }
                        RoundedMask {
                            anchors.fill: picture
                            source: picture
                            visible: picture.status === Image.Ready
                        }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: 24
                            height: 24
                            radius: 12
                            color: AppColors.primary
                            border.color: AppColors.background
                            border.width: 2
                            AppIcon { anchors.centerIn: parent; name: "photo_camera"; size: 13; color: "white" }
                        }
                        TapArea {
                            objectName: "profileAvatar"
                            anchors.fill: parent
                            onActivated: avatarSheet.open()
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        AppText {
                            objectName: "profileName"
                            Layout.fillWidth: true
                            text: page.viewModel.fullName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: page.viewModel.email
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.textSecondary
                        }
                        AppText {
                            objectName: "profileHeaderUsername"
                            visible: text.length > 0
                            text: page.viewModel.headerUsername
                            textFormat: Text.PlainText
                            color: AppColors.primary
                        }
                        AppText {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: page.viewModel.statusLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.italic: true
                            color: AppColors.textSecondary
                        }
                        PulsingBadge {
                            color: AppColors[page.viewModel.badgeRole]
                            active: page.viewModel.badgePulsing
                            period: 1400
                            borderRadius: 20
                            StatusBadge {
                                objectName: "profileBadge"
                                text: page.viewModel.badgeLabel
                                color: AppColors[page.viewModel.badgeRole]
                            }
                        }
                    }
                }
            }

            // QR card.
            GlassCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        AppText {
                            Layout.fillWidth: true
                            text: L10n.profileMyQrCode
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        ToolButton {
                            objectName: "profileShare"
                            onClicked: page.viewModel.shareProfile()
                            contentItem: AppIcon { name: "share"; size: 20; color: AppColors.primary }
                        }
                    }
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 184
                        implicitHeight: 184
                        radius: 12
                        color: "white"
                        Image {
                            objectName: "profileQr"
                            anchors.centerIn: parent
                            width: 168
                            height: 168
                            smooth: false
                            source: page.viewModel.profileAddress.length > 0
                                    ? "image://orvelqr/" + encodeURIComponent(page.viewModel.profileAddress) : ""
                        }
                    }
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        visible: text.length > 0
                        text: page.viewModel.qrUsername
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        text: L10n.profileShowCode
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                }
            }

            ProfileEntry {
                objectName: "entryEdit"
                icon: "edit"
                title: L10n.editProfile
                subtitle: L10n.profileEditDesc
                onClicked: page.viewModel.openEntry("edit")
            }
            ProfileEntry {
                objectName: "entrySections"
                icon: "person_outline"
                title: L10n.profileAboutMe
                subtitle: L10n.profileAboutMeDesc
                onClicked: page.viewModel.openEntry("sections")
            }
            ProfileEntry {
                objectName: "entryNotes"
                icon: "sticky_note_2"
                title: L10n.profileNotes
                subtitle: L10n.profileNotesDesc
                onClicked: page.viewModel.openEntry("notes")
            }
            ProfileEntry {
                objectName: "entryAiTwin"
                icon: "smart_toy"
                title: L10n.aiTwinProfileTitle
                badge: page.viewModel.aiTwinOn ? L10n.aiTwinBadgeOn : ""
                subtitle: L10n.aiTwinProfileDesc
                onClicked: page.viewModel.openEntry("ai-twin")
            }

            // Personal data.
            GlassCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    AppText {
                        text: L10n.personalData
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    PersonalDataRow {
                        objectName: "rowNickname"
                        icon: "alternate_email"
                        label: L10n.profileNickname
                        value: page.viewModel.nicknameValue
                        editable: true
                        onEdit: nicknameDialog.openWith(page.viewModel.currentUsername)
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }
                    PersonalDataRow {
                        objectName: "rowPhone"
                        icon: "phone"
                        label: L10n.phone
                        value: page.viewModel.phoneValue
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }
                    PersonalDataRow {
                        objectName: "rowCountry"
                        icon: "flag"
                        label: L10n.country
                        value: page.viewModel.countryValue
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }
                    PersonalDataRow {
                        objectName: "rowBirthDate"
                        icon: "cake"
                        label: L10n.dateOfBirth
                        value: page.viewModel.birthDateValue
                    }
                }
            }
        }
    }

    AppDialog {
        id: nicknameDialog
        objectName: "nicknameDialog"
        parent: Overlay.overlay
        title: L10n.profileChangeNickname
        width: 360

        function openWith(name) {
            nicknameField.text = name
            open()
            nicknameField.forceActiveFocus()
        }

        contentItem: DesktopTextField {
            id: nicknameField
            objectName: "nicknameField"
            hint: "username"
            leftPadding: 32
            AppText {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "@"
                color: AppColors.textSecondary
            }
            onAccepted: nicknameDialog.accept()
        }
        footer: DialogActions {
            TextButton {
                objectName: "nicknameCancel"
                text: L10n.cancel
                onClicked: nicknameDialog.reject()
            }
            TextButton {
                objectName: "nicknameSave"
                text: L10n.save
                onClicked: nicknameDialog.accept()
            }
        }
        onAccepted: page.viewModel.submitNickname(nicknameField.text)
    }

    AppBottomSheet {
        id: avatarSheet
        objectName: "avatarSheet"
        parent: Overlay.overlay
        contentItem: ColumnLayout {
            // A menu: the arrows move between the two sources.
            readonly property bool menuKeys: true
            spacing: 4
            AppItemDelegate {
                objectName: "avatarCamera"
                Layout.fillWidth: true
                text: L10n.profilePhotoCamera
                icon.name: ""
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "photo_camera"; size: 22; color: AppColors.textPrimary }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: L10n.profilePhotoCamera
                        textFormat: Text.PlainText
                        color: AppColors.textPrimary
                    }
                }
                onClicked: {
                    avatarSheet.close()
                    page.viewModel.takePhoto()
                }
            }
            AppItemDelegate {
                objectName: "avatarGallery"
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "photo_library"; size: 22; color: AppColors.textPrimary }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: L10n.profilePhotoGallery
                        textFormat: Text.PlainText
                        color: AppColors.textPrimary
                    }
                }
                onClicked: {
                    avatarSheet.close()
                    galleryDialog.open()
                }
            }
        }
    }

    AppFileDialog {
        id: galleryDialog
        objectName: "avatarFileDialog"
        host: page
        nameFilters: [L10n.fileDialogImages + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"]
        onAccepted: file => page.viewModel.uploadAvatarFile(file)
    }

    // The camera is opened only when asked for: no media back end starts with the page. Made
    // with createObject in the context it is declared in (a Loader cannot make a bound
    // component: "outside its creation context") and destroyed once closed.
    property CameraPhotoPage cameraPage: null
    Connections {
        target: page.viewModel
        function onCameraChanged() {
            if (page.viewModel.camera && !page.cameraPage)
                page.cameraPage = cameraPageComponent.createObject(page)
        }
    }
    Component {
        id: cameraPageComponent
        CameraPhotoPage {
            id: cameraPage
            objectName: "avatarCameraPage"
            session: page.viewModel.camera
            Component.onCompleted: open()
            onClosed: {
                page.cameraPage = null
                cameraPage.destroy()
            }
        }
    }
}
