import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// Sign-in with e-mail and password.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "loginScreen"

    property RoutePage routePage
    required property LoginScreenModel viewModel
    readonly property LoginScreenModel model: screen.viewModel

    // The quieter texts on the glass card: its drifting tint leaves the theme's secondary
    // colour under 4.5:1 (about 3.5:1 in the light theme, 3:1 in the dark one).
    readonly property color mutedColor: AppColors.alpha(AppColors.textPrimary,
                                                        AppColors.dark ? 88 : 70)

    function submit() {
        screen.model.submit(email.text, password.text)
    }
    // The e-mail field takes the keyboard whenever the screen comes to the front.
    // Focus on the next turn, and only while still in front: a page pushed meanwhile keeps
    // its own focus.
    StackView.onActivated: screen.focusLater.restart()
    readonly property Timer focusLater: Timer {
        interval: 0
        onTriggered: {
            if (screen.StackView.status === StackView.Active)
                email.forceActiveFocus()
        }
    }

    Item {
        implicitHeight: column.implicitHeight + 64

        Connections {
            target: screen.model
            function onSnackBar(text, isError) { SnackBar.show(screen, text, isError) }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 32
            spacing: 0

            RowLayout {
                spacing: 12
                AppIconFrame {
                    size: 40
                }
                AppText {
                    text: "Orvel ID"
                    textStyle: "titleLarge"
                    font.weight: Font.Bold
                }
            }

            AppText {
                objectName: "loginTitle"
                Layout.topMargin: 28
                Layout.fillWidth: true
                text: L10n.login
                textStyle: "headlineMedium"
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                Layout.topMargin: 6
                Layout.fillWidth: true
                text: L10n.loginSubtitle
                textStyle: "bodyMedium"
                color: screen.mutedColor
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "loginNotice"
                Layout.topMargin: 12
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.model.notice
                textStyle: "bodyMedium"
                color: AppColors.error
                wrapMode: Text.Wrap
            }

            DesktopTextField {
                id: email
                objectName: "emailField"
                Layout.topMargin: 28
                Layout.fillWidth: true
                label: L10n.email
                iconName: "mail_outline"
                error: screen.model.emailError.length > 0
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                focus: true
                onAccepted: password.forceActiveFocus()
            }
            AppText {
                objectName: "emailError"
                Layout.topMargin: 4
                Layout.leftMargin: 16
                visible: text.length > 0
                text: screen.model.emailError
                textStyle: "bodySmall"
                color: AppColors.error
            }

            PasswordField {
                id: password
                objectName: "passwordField"
                Layout.topMargin: 16
                Layout.fillWidth: true
                label: L10n.password
                errorText: screen.model.passwordError
                onAccepted: screen.submit()
            }
            AppText {
                objectName: "passwordError"
                Layout.topMargin: 4
                Layout.leftMargin: 16
                visible: text.length > 0
                text: screen.model.passwordError
                textStyle: "bodySmall"
                color: AppColors.error
            }

            HoverLift {
                Layout.topMargin: 24
                Layout.fillWidth: true
                implicitHeight: 52
                LoadingButton {
                    objectName: "signInButton"
                    label: L10n.signIn
                    isLoading: screen.model.loading
                    onActivated: screen.submit()
                }
            }

            TextLink {
                objectName: "forgotPasswordLink"
                Layout.topMargin: 16
                Layout.alignment: Qt.AlignRight
                text: L10n.forgotPassword
                onActivated: screen.model.openForgotPassword()
            }

            Row {
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                AppText {
                    text: L10n.noAccount + " "
                    textStyle: "bodyMedium"
                    color: screen.mutedColor
                }
                TextLink {
                    objectName: "createAccountLink"
                    text: L10n.createOne
                    onActivated: screen.model.openRegistration()
                }
            }
        }
    }
}
