import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// Waits for a trusted device to confirm this sign-in, or for a code sent by e-mail.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "deviceApprovalWaitingScreen"

    property RoutePage routePage
    required property DeviceApprovalWaitingModel viewModel
    readonly property DeviceApprovalWaitingModel model: screen.viewModel
    readonly property bool waiting: screen.model.waiting
    // Focus on the next turn, and only while still in front: a page pushed meanwhile keeps
    // its own focus.
    StackView.onActivated: screen.focusLater.restart()
    readonly property Timer focusLater: Timer {
        interval: 0
        onTriggered: {
            if (screen.StackView.status === StackView.Active && screen.model.codeMode)
                code.forceActiveFocus()
        }
    }

    Item {
        implicitHeight: column.implicitHeight + 64

        Connections {
            target: screen.model
            function onSnackBar(text, isError) { SnackBar.show(screen, text, isError) }
            function onClearCode() { code.clear() }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 32
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 72
                implicitHeight: 72
                radius: 36
                color: AppColors.alpha(screen.waiting ? AppColors.primary : AppColors.error, 14)
                AppIcon {
                    objectName: "outcomeIcon"
                    anchors.centerIn: parent
                    size: 36
                    color: screen.waiting ? AppColors.primary : AppColors.error
                    name: screen.model.statusIcon
                }
            }

            AppText {
                objectName: "title"
                Layout.topMargin: 20
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: screen.waiting
                text: L10n.deviceApprovalTitle
                textStyle: "headlineSmall"
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "message"
                Layout.topMargin: screen.waiting ? 8 : 20
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: screen.waiting ? AppColors.textSecondary : AppColors.textPrimary
                textStyle: screen.waiting ? "bodyMedium" : "titleMedium"
                text: screen.model.statusText
            }

            RowLayout {
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                visible: screen.waiting
                spacing: 10
                Spinner {
                    objectName: "waitingSpinner"
                    visible: screen.model.approverCount > 0
                    running: visible && screen.model.polling
                    color: AppColors.primary
                    width: 16
                    height: 16
                }
                AppText {
                    objectName: "countdown"
                    text: L10n.deviceApprovalExpiresIn(screen.model.countdownLabel)
                          + L10n.retranslate
                    textStyle: "titleMedium"
                }
            }

            AppText {
                objectName: "errorText"
                Layout.topMargin: 12
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: screen.waiting && text.length > 0
                text: screen.model.error
                color: AppColors.error
                wrapMode: Text.Wrap
            }

            HoverLift {
                Layout.topMargin: 24
                Layout.fillWidth: true
                implicitHeight: 52
                visible: screen.waiting && screen.model.emailAvailable && !screen.model.codeMode
                LoadingButton {
                    objectName: "sendEmailButton"
                    label: L10n.deviceApprovalSendEmail
                    isLoading: screen.model.busy
                    onActivated: screen.model.sendCode()
                }
            }

            ColumnLayout {
                Layout.topMargin: 24
                Layout.fillWidth: true
                visible: screen.waiting && screen.model.codeMode
                spacing: 12
                AppText {
                    objectName: "enterCodeText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.deviceApprovalEnterCode
                    wrapMode: Text.Wrap
                }
                CodeField {
                    id: code
                    objectName: "codeField"
                    Layout.fillWidth: true
                    focus: screen.model.codeMode
                    onTextEdited: screen.model.codeEdited(code.text)
                    onAccepted: screen.model.verify(code.text)
                }
                HoverLift {
                    Layout.topMargin: 4
                    Layout.fillWidth: true
                    implicitHeight: 52
                    LoadingButton {
                        objectName: "verifyButton"
                        label: L10n.verify
                        isLoading: screen.model.busy
                        onActivated: screen.model.verify(code.text)
                    }
                }
            }

            TextLink {
                objectName: "backToLoginLink"
                Layout.topMargin: 24
                Layout.alignment: Qt.AlignHCenter
                visible: screen.waiting
                text: L10n.deviceApprovalBackToLogin
                onActivated: screen.model.backToLogin()
            }
            OutlinedButton {
                objectName: "backToLoginButton"
                Layout.topMargin: 28
                Layout.fillWidth: true
                visible: !screen.waiting
                text: L10n.deviceApprovalBackToLogin
                onClicked: screen.model.backToLogin()
            }
        }
    }
}
