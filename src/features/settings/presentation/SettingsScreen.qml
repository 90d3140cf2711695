import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Settings
import OrvelId.Billing

// The signed-in user's settings: account, security, permissions, mail, billing, appearance,
// voice assistant, then sign-out and the version line.
Page {
    id: page
    objectName: "page:SettingsScreen"

    property RoutePage routePage
    required property SettingsViewModel viewModel

    readonly property SettingsViewModel model: page.viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.model
        function onSnackBar(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: Item {
        implicitHeight: 56
        AppText {
            objectName: "settingsTitle"
            anchors.centerIn: parent
            text: L10n.settings
            textStyle: "titleLarge"
            font.weight: Font.DemiBold
        }
        BalanceChip {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: body
            width: Math.min(scroll.availableWidth, 760)
            x: (scroll.availableWidth - width) / 2
            spacing: 0

            Item { implicitHeight: 16 }

            // Account
            SettingsSectionHeader { Layout.leftMargin: 16; title: L10n.settingsAccount }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsNavRow {
                        objectName: "row:kyc"
                        icon: "verified_user"; tint: AppColors.primary
                        title: L10n.settingsKycVerification
                        onClicked: page.model.openKyc()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:organizations"
                        icon: "business"; tint: AppColors.primary
                        title: L10n.settingsOrganizations
                        onClicked: page.model.openOrganizations()
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Security
            SettingsSectionHeader { Layout.leftMargin: 16; title: L10n.security }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsSwitchRow {
                        objectName: "row:biometrics"
                        visible: page.model.biometricAvailable
                        icon: "fingerprint"; tint: AppColors.primary
                        title: L10n.biometrics
                        subtitle: L10n.biometricsDesc
                        checked: page.model.biometricEnabled
                        onToggled: on => page.model.toggleBiometric(on)
                    }
                    SettingsDivider { visible: page.model.biometricAvailable }
                    SettingsSwitchRow {
                        objectName: "row:pin"
                        icon: "pin"; tint: AppColors.primary
                        title: L10n.pinCode
                        subtitle: L10n.pinCodeDesc
                        checked: page.model.pinEnabled
                        onToggled: on => page.model.togglePin(on)
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:password"
                        icon: "lock_outline"; tint: AppColors.accent
                        title: L10n.changePassword
                        onClicked: passwordSheet.open()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:sessions"
                        icon: "devices"; tint: AppColors.accent
                        title: L10n.sessions
                        onClicked: page.model.openSessions()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:devices"
                        icon: "phonelink_lock"; tint: AppColors.accent
                        title: L10n.trustedDevicesTitle
                        onClicked: page.model.openTrustedDevices()
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Permissions
            SettingsSectionHeader { Layout.leftMargin: 16; title: L10n.permissions }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsSwitchRow {
                        objectName: "row:notifications"
                        icon: "notifications_active"; tint: AppColors.warning
                        title: L10n.permissionNotifications
                        subtitle: L10n.permissionNotificationsDesc
                        checked: page.model.notificationsGranted
                        onToggled: page.model.togglePermission("notifications")
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "row:microphone"
                        icon: "mic"; tint: AppColors.primary
                        title: L10n.permissionMicrophone
                        subtitle: L10n.permissionMicrophoneDesc
                        checked: page.model.microphoneGranted
                        onToggled: page.model.togglePermission("microphone")
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "row:camera"
                        icon: "photo_camera"; tint: AppColors.primary
                        title: L10n.permissionCamera
                        subtitle: L10n.permissionCameraDesc
                        checked: page.model.cameraGranted
                        onToggled: page.model.togglePermission("camera")
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "row:location"
                        icon: "location_on"; tint: AppColors.accent
                        title: L10n.permissionLocation
                        subtitle: L10n.permissionLocationDesc
                        checked: page.model.locationGranted
                        onToggled: page.model.togglePermission("location")
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Mail
            SettingsSectionHeader { Layout.leftMargin: 16; title: L10n.mailSectionHeader }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsNavRow {
                        objectName: "row:mail"
                        icon: "mail_outline"; tint: AppColors.primary
                        title: L10n.mailInboxTitle
                        onClicked: page.model.openMail()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:appPasswords"
                        icon: "key"; tint: AppColors.primary
                        title: L10n.mailAppPasswords
                        onClicked: page.model.openMailAppPasswords()
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Billing
            SettingsSectionHeader { Layout.leftMargin: 16; title: L10n.billingSectionHeader }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsNavRow {
                        objectName: "row:wallet"
                        icon: "account_balance_wallet"; tint: AppColors.primary
                        title: L10n.billingWalletAndBalance
                        onClicked: page.model.openWallet()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:aiFeatures"
                        icon: "smart_toy"; tint: AppColors.secondary
                        title: L10n.billingAiFeaturesTitle
                        onClicked: page.model.openAiToggles()
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Appearance
            SettingsSectionHeader { Layout.leftMargin: 16; title: L10n.settingsAppearanceHeader }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsNavRow {
                        objectName: "row:theme"
                        icon: "palette"; tint: AppColors.textSecondary
                        title: L10n.appearance
                        trailing: page.model.themeLabel
                        onClicked: themeSheet.open()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:language"
                        icon: "language"; tint: AppColors.textSecondary
                        title: L10n.language
                        trailing: page.model.languageName
                        onClicked: languageSheet.open()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:wallpaper"
                        icon: "wallpaper"; tint: "#A855F7"
                        title: L10n.settingsWallpaper
                        onClicked: page.model.openWallpapers()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:deleteAccount"
                        icon: "delete_forever"; tint: AppColors.error
                        title: L10n.deleteAccount
                        customColor: true
                        titleColor: AppColors.error
                        onClicked: deleteDialog.open()
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Voice assistant
            SettingsSectionHeader {
                Layout.leftMargin: 16
                title: page.model.voiceAssistantTitle
            }
            GlassCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 8
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    SettingsSwitchRow {
                        objectName: "row:wakeWord"
                        icon: "mic"; tint: AppColors.primary
                        titleSize: 15
                        title: page.model.voiceActivationTitle
                        subtitle: page.model.voiceActivationHint
                        checked: page.model.wakeWordEnabled
                        onToggled: on => page.model.setWakeWordEnabled(on)
                    }
                    SettingsDivider { visible: page.model.wakeWordEnabled }
                    SettingsNavRow {
                        objectName: "row:wakePhrase"
                        visible: page.model.wakeWordEnabled
                        icon: "record_voice_over"; tint: AppColors.textSecondary
                        title: page.model.wakePhraseTitle
                        trailing: page.model.wakePhrase
                        onClicked: phraseSheet.open()
                    }
                    SettingsDivider {}
                    OwnerVoiceTile {
                        Layout.fillWidth: true
                        visible: !!page.model.ownerVoice
                        model: page.model.ownerVoice
                    }
                }
            }
            Item { implicitHeight: 16 }

            // Sign out
            Item {
                objectName: "logoutButton"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: 52

                BoxShadow {
                    anchors.fill: parent
                    boxRadius: 12
                    blur: 16
                    color: AppColors.alpha(AppColors.error, 40)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#EF4444" }
                        GradientStop { position: 1; color: "#B91C1C" }
                    }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    AppIcon { name: "logout"; size: 20; color: "white" }
                    AppText {
                        text: L10n.logout
                        color: "white"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.3
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: logoutDialog.ask() }
                activeFocusOnTab: true
                Keys.onSpacePressed: logoutDialog.ask()
                Keys.onReturnPressed: logoutDialog.ask()
                Keys.onEnterPressed: logoutDialog.ask()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            Item { implicitHeight: 16 }

            AppText {
                objectName: "versionLine"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: AppColors.textSecondary
                text: L10n.version(page.model.versionText.length > 0 ? page.model.versionText : "...")
                      + L10n.retranslate
            }
            Item { implicitHeight: 24 }
        }
    }

    AppDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        asks: true
        parent: Overlay.overlay
        width: Math.min(440, parent ? parent.width - 48 : 440)
        title: L10n.logoutConfirm

        // What signing out would lose, read as the dialog opens: messages not yet sent. With
        // some, the choice is to wait for them or to sign out without them.
        property string unsent: ""
        function ask() {
            logoutDialog.unsent = page.model.unsentWarning()
            logoutDialog.open()
        }

        contentItem: ColumnLayout {
            spacing: 12
            AppText {
                Layout.fillWidth: true
                text: L10n.logoutDesc
                color: AppColors.textSecondary
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "logoutUnsent"
                Layout.fillWidth: true
                visible: logoutDialog.unsent.length > 0
                text: logoutDialog.unsent
                color: AppColors.error
                wrapMode: Text.Wrap
            }
        }
        footer: DialogActions {
            TextButton {
                objectName: "cancelLogout"
                text: logoutDialog.unsent.length > 0 ? L10n.logoutWait : L10n.cancel
                onClicked: logoutDialog.close()
            }
            TextButton {
                objectName: "confirmLogout"
                text: logoutDialog.unsent.length > 0 ? L10n.logoutDiscard : L10n.logout
                destructive: true
                onClicked: {
                    logoutDialog.close()
                    page.model.logout()
                }
            }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        asks: true
        parent: Overlay.overlay
        width: Math.min(440, parent ? parent.width - 48 : 440)
        title: L10n.deleteAccountConfirm
        header: AppText {
            text: L10n.deleteAccountConfirm
            color: AppColors.error
            textStyle: "titleLarge"
            font.weight: Font.DemiBold
            leftPadding: 24
            rightPadding: 24
            topPadding: 24
        }
        contentItem: AppText {
            text: L10n.deleteAccountDesc
            color: AppColors.textSecondary
            wrapMode: Text.Wrap
        }
        footer: DialogActions {
            TextButton {
                text: L10n.cancel
                onClicked: deleteDialog.close()
            }
            TextButton {
                objectName: "confirmDelete"
                text: L10n["delete"]
                destructive: true
                onClicked: {
                    deleteDialog.close()
                    page.model.deleteAccount()
                }
            }
        }
    }

    ChangePasswordSheet {
        id: passwordSheet
        parent: Overlay.overlay
        host: page
        model: page.model
    }
    ThemeSheet {
        id: themeSheet
        parent: Overlay.overlay
        model: page.model
    }
    LanguageSheet {
        id: languageSheet
        parent: Overlay.overlay
        model: page.model
    }
    WakePhraseSheet {
        id: phraseSheet
        parent: Overlay.overlay
        model: page.model
    }
}
