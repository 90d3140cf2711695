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

    property var routePage

    OnboardingViewModel {
        id: vm
        onNavigate: location => { if (page.routePage) page.routePage.router.go(location) }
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
                        source: "qrc:/assets/app_icon_dark.png"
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
                        text: "Добро пожаловать в Orvel ID"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 22
                        color: AppColors.textPrimary
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: "Разрешите доступ для полноценной работы — займёт 5 секунд"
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
                title: "Уведомления"
                subtitle: "Сообщения в трее и звонки когда окно свёрнуто"
                firstColor: "#3B82F6"
                asked: vm.notificationsAsked
                granted: vm.notificationsGranted
                hint: "⚠ Включить в System Settings → Notifications → Orvel ID"
                hintOpensSettings: vm.settingsOpenable
                onRequested: vm.requestNotifications()
                onOpenSettings: vm.openNotificationSettings()
            }
            PermissionRowCard {
                objectName: "microphoneRow"
                Layout.fillWidth: true
                Layout.topMargin: 12
                iconName: "mic_none"
                title: "Микрофон"
                subtitle: "Голосовой ассистент и голосовые сообщения"
                firstColor: "#10B981"
                asked: vm.microphoneAsked
                granted: vm.microphoneGranted
                hint: "⚠ Включить в System Settings → Privacy & Security → Microphone"
                hintOpensSettings: vm.settingsOpenable
                onRequested: vm.requestMicrophone()
                onOpenSettings: vm.openMicrophoneSettings()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Button {
                    objectName: "skipButton"
                    flat: true
                    text: "Пропустить"
                    font.capitalization: Font.MixedCase
                    onClicked: vm.finish()
                }
                Item { Layout.fillWidth: true }
                HoverLift {
                    implicitWidth: continueButton.implicitWidth
                    implicitHeight: continueButton.implicitHeight
                    FilledButton {
                        id: continueButton
                        objectName: "continueButton"
                        text: "Продолжить"
                        enabled: vm.canContinue
                        onClicked: vm.finish()
                    }
                }
            }
        }
    }
}
