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

    property var routePage

    readonly property SettingsViewModel model: vm
    readonly property string ru: vm.russianCard ? "ru" : "en"

    background: Rectangle { color: AppColors.background }

    SettingsViewModel {
        id: vm
        onSnackBar: (text, isError) => SnackBar.show(page, text, isError)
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
                        onClicked: vm.push("/dashboard/kyc")
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:organizations"
                        icon: "business"; tint: AppColors.primary
                        title: L10n.settingsOrganizations
                        onClicked: vm.push("/dashboard/organization")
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
                        visible: vm.biometricAvailable
                        icon: "fingerprint"; tint: AppColors.primary
                        title: L10n.biometrics
                        subtitle: L10n.biometricsDesc
                        checked: vm.biometricEnabled
                        onToggled: on => vm.toggleBiometric(on)
                    }
                    SettingsDivider { visible: vm.biometricAvailable }
                    SettingsSwitchRow {
                        objectName: "row:pin"
                        icon: "pin"; tint: AppColors.primary
                        title: L10n.pinCode
                        subtitle: L10n.pinCodeDesc
                        checked: vm.pinEnabled
                        onToggled: on => vm.togglePin(on)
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
                        onClicked: vm.push("/dashboard/sessions")
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:devices"
                        icon: "phonelink_lock"; tint: AppColors.accent
                        title: L10n.trustedDevicesTitle
                        onClicked: vm.push("/dashboard/settings/devices")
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
                        checked: vm.notificationsGranted
                        onToggled: vm.togglePermission("notifications")
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "row:microphone"
                        icon: "mic"; tint: AppColors.primary
                        title: L10n.permissionMicrophone
                        subtitle: L10n.permissionMicrophoneDesc
                        checked: vm.microphoneGranted
                        onToggled: vm.togglePermission("microphone")
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "row:camera"
                        icon: "photo_camera"; tint: AppColors.primary
                        title: L10n.permissionCamera
                        subtitle: L10n.permissionCameraDesc
                        checked: vm.cameraGranted
                        onToggled: vm.togglePermission("camera")
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "row:location"
                        icon: "location_on"; tint: AppColors.accent
                        title: L10n.permissionLocation
                        subtitle: L10n.permissionLocationDesc
                        checked: vm.locationGranted
                        onToggled: vm.togglePermission("location")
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
                        onClicked: vm.push("/mail")
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:appPasswords"
                        icon: "key"; tint: AppColors.primary
                        title: L10n.mailAppPasswords
                        onClicked: vm.push("/mail/app-passwords")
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
                        onClicked: vm.push("/dashboard/billing/wallet")
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:aiFeatures"
                        icon: "smart_toy"; tint: AppColors.secondary
                        title: L10n.billingAiFeaturesTitle
                        onClicked: vm.push("/dashboard/settings/ai-toggles")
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
                        trailing: vm.themeLabel
                        onClicked: themeSheet.open()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:language"
                        icon: "language"; tint: AppColors.textSecondary
                        title: L10n.language
                        trailing: vm.languageName
                        onClicked: languageSheet.open()
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row:wallpaper"
                        icon: "wallpaper"; tint: "#A855F7"
                        title: L10n.settingsWallpaper
                        onClicked: vm.push("/dashboard/settings/wallpaper")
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
                title: vm.russianCard ? "Голосовой помощник" : "Voice Assistant"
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
                        title: vm.russianCard ? "Активация голосом" : "Voice Activation"
                        subtitle: vm.russianCard
                                  ? "Скажите \"" + vm.wakePhrase + "\" для запуска"
                                  : "Say \"" + vm.wakePhrase + "\" to start"
                        checked: vm.wakeWordEnabled
                        onToggled: on => vm.setWakeWordEnabled(on)
                    }
                    SettingsDivider { visible: vm.wakeWordEnabled }
                    SettingsNavRow {
                        objectName: "row:wakePhrase"
                        visible: vm.wakeWordEnabled
                        icon: "record_voice_over"; tint: AppColors.textSecondary
                        title: vm.russianCard ? "Фраза активации" : "Wake Phrase"
                        trailing: vm.wakePhrase
                        onClicked: phraseSheet.open()
                    }
                    SettingsDivider {}
                    OwnerVoiceTile {
                        Layout.fillWidth: true
                        languageCode: vm.languageCode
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
                TapHandler { onTapped: logoutDialog.open() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            Item { implicitHeight: 16 }

            AppText {
                objectName: "versionLine"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: AppColors.textSecondary
                text: L10n.version(vm.versionText.length > 0 ? vm.versionText : "...")
                      + L10n.retranslate
            }
            Item { implicitHeight: 24 }
        }
    }

    AppDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        parent: Overlay.overlay
        width: Math.min(440, parent ? parent.width - 48 : 440)
        title: L10n.logoutConfirm
        contentItem: AppText {
            text: L10n.logoutDesc
            color: AppColors.textSecondary
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: L10n.cancel
                palette.buttonText: AppColors.textSecondary
                onClicked: logoutDialog.close()
            }
            Button {
                objectName: "confirmLogout"
                flat: true
                text: L10n.logout
                palette.buttonText: AppColors.error
                onClicked: {
                    logoutDialog.close()
                    vm.logout()
                }
            }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "deleteDialog"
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
        footer: DialogButtonBox {
            Button {
                flat: true
                text: L10n.cancel
                palette.buttonText: AppColors.textSecondary
                onClicked: deleteDialog.close()
            }
            Button {
                objectName: "confirmDelete"
                flat: true
                text: L10n["delete"]
                palette.buttonText: AppColors.error
                onClicked: {
                    deleteDialog.close()
                    vm.deleteAccount()
                }
            }
        }
    }

    ChangePasswordSheet {
        id: passwordSheet
        parent: Overlay.overlay
        host: page
    }
    ThemeSheet {
        id: themeSheet
        parent: Overlay.overlay
        model: vm
    }
    LanguageSheet {
        id: languageSheet
        parent: Overlay.overlay
        model: vm
    }
    WakePhraseSheet {
        id: phraseSheet
        parent: Overlay.overlay
        model: vm
    }
}
