import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.Onboarding

// The first run after sign-in: asks for notifications and the microphone, then moves on.
Item {
    id: page
    objectName: "onboardingScreen"

    property RoutePage routePage
    required property OnboardingViewModel viewModel
    readonly property OnboardingViewModel vm: page.viewModel

    Connections {
        target: page.vm
        function onNavigate(location) {
            if (page.routePage)
                page.routePage.router.go(location)
        }
    }

    DesktopAdaptiveScaffold {
        anchors.fill: parent
        maxWidth: 720

        ColumnLayout {
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Item {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    Image {
                        anchors.fill: parent
                        source: "image://assets/app_icon_dark.png"
                        sourceSize.width: 112
                        sourceSize.height: 112
                        fillMode: Image.PreserveAspectFit
                        visible: status === Image.Ready
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    AppText {
                        Layout.fillWidth: true
                        text: page.vm.welcomeTitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 22
                        color: AppColors.textPrimary
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: page.vm.welcomeHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: AppColors.textSecondary
                    }
                }
            }

            PermissionRowCard {
                objectName: "notificationsRow"
                Layout.fillWidth: true
                Layout.topMargin: 24
                iconName: "notifications_none"
                title: page.vm.notificationsTitle
                subtitle: page.vm.notificationsHint
                firstColor: "#3B82F6"
                asked: page.vm.notificationsAsked
                granted: page.vm.notificationsGranted
                hint: page.vm.notificationsSettingsHint
                hintOpensSettings: page.vm.settingsOpenable
                allowText: page.vm.allowText
                grantedText: page.vm.grantedText
                refusedText: page.vm.refusedText
                onRequested: page.vm.requestNotifications()
                onOpenSettings: page.vm.openNotificationSettings()
            }
            PermissionRowCard {
                objectName: "microphoneRow"
                Layout.fillWidth: true
                Layout.topMargin: 12
                iconName: "mic_none"
                title: page.vm.microphoneTitle
                subtitle: page.vm.microphoneHint
                firstColor: "#10B981"
                asked: page.vm.microphoneAsked
                granted: page.vm.microphoneGranted
                hint: page.vm.microphoneSettingsHint
                hintOpensSettings: page.vm.settingsOpenable
                allowText: page.vm.allowText
                grantedText: page.vm.grantedText
                refusedText: page.vm.refusedText
                onRequested: page.vm.requestMicrophone()
                onOpenSettings: page.vm.openMicrophoneSettings()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Button {
                    objectName: "skipButton"
                    flat: true
                    text: page.vm.skipText
                    font.capitalization: Font.MixedCase
                    onClicked: page.vm.finish()
                }
                Item { Layout.fillWidth: true }
                HoverLift {
                    implicitWidth: continueButton.implicitWidth
                    implicitHeight: continueButton.implicitHeight
                    FilledButton {
                        id: continueButton
                        objectName: "continueButton"
                        text: page.vm.continueText
                        enabled: page.vm.canContinue
                        onClicked: page.vm.finish()
                    }
                }
            }
        }
    }
}
