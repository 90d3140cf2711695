import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.PasswordReset
import OrvelId.EmailVerification

// E-mail confirmation: ask for a code, then enter it. The address is only shown, never sent.
Item {
    id: page
    objectName: "verifyEmailScreen"

    property RoutePage routePage
    required property VerifyEmailViewModel viewModel
    readonly property VerifyEmailViewModel vm: page.viewModel
    readonly property string email: {
        const extra = page.routePage ? page.routePage.arguments : null
        return extra && extra.email ? String(extra.email) : ""
    }

    Binding {
        target: page.vm
        property: "active"
        value: page.StackView.status === StackView.Active
    }
    Connections {
        target: page.vm
        function onSnack(text, isError) { SnackBar.show(page, text, isError) }
        function onLeave() {
            if (page.routePage)
                page.routePage.close()
        }
    }

    component StepTile: Rectangle {
        property string iconName
        Layout.topMargin: 24
        Layout.bottomMargin: 24
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 64
        Layout.preferredHeight: 64
        radius: 16
        color: AppColors.alpha(AppColors.primary, 15)
        AppIcon {
            anchors.centerIn: parent
            name: parent.iconName
            size: 32
            color: AppColors.primary
        }
    }
    component StepText: AppText {
        Layout.fillWidth: true
        Layout.bottomMargin: 32
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        lineHeight: 1.4
        color: AppColors.textSecondary
    }

    DesktopAdaptiveScaffold {
        anchors.fill: parent
        maxWidth: 480

        ColumnLayout {
            spacing: 0

            AccountStepHeader {
                Layout.fillWidth: true
                title: L10n.verifyEmailTitle
                onBack: page.vm.back()
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(step0.implicitHeight, step1.implicitHeight)

                ColumnLayout {
                    id: step0
                    objectName: "verifyStep0"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    opacity: page.vm.step === 0 ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }

                    StepTile { iconName: "mark_email_unread" }
                    StepText { text: L10n.verifyEmailSubtitle(page.email) }
                    HoverLift {
                        Layout.fillWidth: true
                        LoadingButton {
                            objectName: "verifySendButton"
                            label: L10n.verifyEmailSendCode
                            isLoading: page.vm.busy
                            onActivated: page.vm.sendCode()
                        }
                    }
                }

                ColumnLayout {
                    id: step1
                    objectName: "verifyStep1"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    opacity: page.vm.step === 1 ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }

                    StepTile { iconName: "pin" }
                    StepText { text: L10n.verifyEmailCodeSent(page.email) }
                    CodeField {
                        id: codeField
                        objectName: "verifyCodeField"
                        Layout.fillWidth: true
                        label: "\u2022\u2022\u2022\u2022\u2022\u2022"
                        onAccepted: page.vm.submit(text)
                    }
                    HoverLift {
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        LoadingButton {
                            objectName: "verifyConfirmButton"
                            label: L10n.verifyEmailConfirm
                            isLoading: page.vm.busy
                            onActivated: page.vm.submit(codeField.text)
                        }
                    }
                    Button {
                        id: resend
                        objectName: "verifyResendButton"
                        Layout.topMargin: 16
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        enabled: !page.vm.busy
                        text: L10n.verifyEmailResend
                        onClicked: page.vm.sendCode()
                        contentItem: Text {
                            text: resend.text
                            textFormat: Text.PlainText
                            font.family: "Inter"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: resend.enabled ? AppColors.primary
                                                  : AppColors.alpha(AppColors.primary, 40)
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
            }
        }
    }
}
