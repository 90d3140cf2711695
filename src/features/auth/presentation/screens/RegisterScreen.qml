import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// A new account: names, optional username, e-mail and password.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "registerScreen"

    property RoutePage routePage
    required property RegisterScreenModel viewModel
    readonly property RegisterScreenModel model: screen.viewModel

    function submit() {
        screen.model.submit(email.text, password.text, firstName.text, lastName.text,
                            username.text)
    }
    // Focus on the next turn, and only while still in front: a page pushed meanwhile keeps
    // its own focus.
    StackView.onActivated: screen.focusLater.restart()
    readonly property Timer focusLater: Timer {
        interval: 0
        onTriggered: {
            if (screen.StackView.status === StackView.Active)
                firstName.forceActiveFocus()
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

            BackButton {
                objectName: "backButton"
                Layout.leftMargin: -8
                onClicked: screen.model.backToLogin()
            }

            AppText {
                Layout.topMargin: 12
                Layout.fillWidth: true
                text: L10n.register
                textStyle: "headlineMedium"
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                Layout.topMargin: 6
                Layout.fillWidth: true
                text: L10n.registerSubtitle
                color: AppColors.textSecondary
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.topMargin: 24
                Layout.fillWidth: true
                spacing: 12
                DesktopTextField {
                    id: firstName
                    objectName: "firstNameField"
                    Layout.fillWidth: true
                    implicitWidth: 100
                    label: L10n.firstName
                    iconName: "person_outline"
                    focus: true
                }
                DesktopTextField {
                    id: lastName
                    objectName: "lastNameField"
                    Layout.fillWidth: true
                    implicitWidth: 100
                    label: L10n.lastName
                }
            }

            DesktopTextField {
                id: username
                objectName: "usernameField"
                Layout.topMargin: 16
                Layout.fillWidth: true
                label: L10n.usernameOptional
                hint: "username"
                iconName: "alternate_email"
                error: screen.model.usernameError.length > 0
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            }
            AppText {
                objectName: "usernameError"
                Layout.topMargin: 4
                Layout.leftMargin: 16
                visible: text.length > 0
                text: screen.model.usernameError
                textStyle: "bodySmall"
                color: AppColors.error
            }

            DesktopTextField {
                id: email
                objectName: "emailField"
                Layout.topMargin: 16
                Layout.fillWidth: true
                label: L10n.email
                iconName: "mail_outline"
                error: screen.model.emailError.length > 0
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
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
                    objectName: "registerButton"
                    label: L10n.register
                    isLoading: screen.model.loading
                    onActivated: screen.submit()
                }
            }

            Row {
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                AppText {
                    text: L10n.haveAccount + " "
                    color: AppColors.textSecondary
                }
                TextLink {
                    objectName: "signInLink"
                    text: L10n.signIn
                    onActivated: screen.model.backToLogin()
                }
            }
        }
    }
}
