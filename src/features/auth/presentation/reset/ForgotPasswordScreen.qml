import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.PasswordReset

// Password reset in three steps: e-mail, code, new password. Steps move on the sign-in state
// holder's answers only; the fields keep their text when the user goes back.
Item {
    id: page
    objectName: "forgotPasswordScreen"

    property RoutePage routePage
    required property ForgotPasswordViewModel viewModel
    readonly property ForgotPasswordViewModel vm: page.viewModel

    Binding {
        target: page.vm
        property: "active"
        value: page.StackView.status === StackView.Active
    }
    Connections {
        target: page.vm
        function onSnack(text, isError) { SnackBar.show(page, text, isError) }
        function onClearCode() { codeField.clear() }
        function onLeave() {
            if (page.routePage)
                page.routePage.close()
        }
    }

    DesktopAdaptiveScaffold {
        anchors.fill: parent
        maxWidth: 480

        ColumnLayout {
            spacing: 0

            AccountStepHeader {
                Layout.fillWidth: true
                title: L10n.forgotPasswordTitle
                onBack: page.vm.back()
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(step0.implicitHeight, step1.implicitHeight,
                                                 step2.implicitHeight)

                component StepTile: Rectangle {
                    property string iconName
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    Layout.alignment: Qt.AlignHCenter
                    width: 64; height: 64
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
                component PasswordField: DesktopTextField {
                    id: pwField
                    property bool hidden: true
                    Layout.fillWidth: true
                    iconName: "lock_outlined"
                    echoMode: pwField.hidden ? TextInput.Password : TextInput.Normal
                    passwordCharacter: "•"
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    suffix: ToolButton {
                        width: 40
                        height: 40
                        ToolTip.visible: hovered
                        ToolTip.text: pwField.hidden ? L10n.showPassword : L10n.hidePassword
                        onClicked: pwField.hidden = !pwField.hidden
                        contentItem: AppIcon {
                            name: pwField.hidden ? "visibility" : "visibility_off"
                            size: 22
                            color: AppColors.textSecondary
                        }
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

                // Step 0: e-mail.
                ColumnLayout {
                    id: step0
                    objectName: "resetStep0"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    opacity: page.vm.step === 0 ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }

                    StepTile { iconName: "email" }
                    StepText { text: L10n.forgotPasswordSubtitle }
                    DesktopTextField {
                        id: emailField
                        objectName: "resetEmailField"
                        Layout.fillWidth: true
                        iconName: "email_outlined"
                        label: L10n.email
                        inputMethodHints: Qt.ImhEmailCharactersOnly
                        error: emailError.text.length > 0
                        onAccepted: sendButton.activated()
                    }
                    AppText {
                        id: emailError
                        objectName: "resetEmailError"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: text.length > 0
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.error
                    }
                    HoverLift {
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        LoadingButton {
                            id: sendButton
                            objectName: "resetSendButton"
                            label: L10n.sendCode
                            isLoading: page.vm.busy
                            onActivated: emailError.text = page.vm.submitEmail(emailField.text)
                        }
                    }
                }

                // Step 1: code.
                ColumnLayout {
                    id: step1
                    objectName: "resetStep1"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    opacity: page.vm.step === 1 ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }

                    StepTile { iconName: "pin" }
                    StepText { text: L10n.resetCodeSent(page.vm.email) }
                    CodeField {
                        id: codeField
                        objectName: "resetCodeField"
                        Layout.fillWidth: true
                        label: L10n.enterResetCode
                        onTextChanged: page.vm.codeEdited(text)
                    }
                    HoverLift {
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        LoadingButton {
                            objectName: "resetVerifyButton"
                            label: L10n.verify
                            isLoading: page.vm.busy
                            onActivated: page.vm.verifyPressed(codeField.text)
                        }
                    }
                    Button {
                        id: resendButton
                        objectName: "resetResendButton"
                        Layout.topMargin: 12
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        enabled: !page.vm.busy
                        text: L10n.resendCode
                        onClicked: page.vm.resend()
                        contentItem: Text {
                            text: resendButton.text
                            textFormat: Text.PlainText
                            font.family: "Inter"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: resendButton.enabled ? AppColors.primary
                                                  : AppColors.alpha(AppColors.primary, 40)
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }

                // Step 2: new password.
                ColumnLayout {
                    id: step2
                    objectName: "resetStep2"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    opacity: page.vm.step === 2 ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }

                    StepTile { iconName: "lock_reset" }
                    AppText {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 32
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.resetPasswordButton
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        color: AppColors.textPrimary
                    }
                    PasswordField {
                        id: newPasswordField
                        objectName: "resetNewPassword"
                        label: L10n.newPassword
                    }
                    PasswordField {
                        id: confirmPasswordField
                        objectName: "resetConfirmPassword"
                        Layout.topMargin: 16
                        label: L10n.confirmNewPassword
                    }
                    AppText {
                        Layout.topMargin: 8
                        Layout.bottomMargin: 24
                        text: L10n.passwordMinLength
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                    HoverLift {
                        Layout.fillWidth: true
                        LoadingButton {
                            objectName: "resetPasswordButton"
                            label: L10n.resetPasswordButton
                            isLoading: page.vm.busy
                            onActivated: page.vm.resetPressed(newPasswordField.text,
                                                         confirmPasswordField.text)
                        }
                    }
                }
            }
        }
    }
}
