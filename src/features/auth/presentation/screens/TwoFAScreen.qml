import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// The authenticator code of a sign-in; the sixth character sends it.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "twoFAScreen"

    property RoutePage routePage
    required property TwoFAScreenModel viewModel
    readonly property TwoFAScreenModel model: screen.viewModel
    // Focus on the next turn, and only while still in front: a page pushed meanwhile keeps
    // its own focus.
    StackView.onActivated: screen.focusLater.restart()
    readonly property Timer focusLater: Timer {
        interval: 0
        onTriggered: {
            if (screen.StackView.status === StackView.Active)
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

            BackButton {
                objectName: "backButton"
                Layout.leftMargin: -8
                onClicked: screen.model.back()
            }

            Rectangle {
                Layout.topMargin: 8
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 72
                implicitHeight: 72
                radius: 36
                color: AppColors.alpha(AppColors.primary, 14)
                AppIcon {
                    anchors.centerIn: parent
                    name: "security"
                    size: 36
                    color: AppColors.primary
                }
            }
            AppText {
                Layout.topMargin: 20
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.twoFATitle
                textStyle: "headlineSmall"
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.twoFASubtitle
                color: AppColors.textSecondary
                wrapMode: Text.Wrap
            }

            CodeField {
                id: code
                objectName: "codeField"
                Layout.topMargin: 28
                Layout.fillWidth: true
                focus: true
                onTextEdited: screen.model.codeEdited(code.text)
                onAccepted: screen.model.submit(code.text)
            }

            HoverLift {
                Layout.topMargin: 24
                Layout.fillWidth: true
                implicitHeight: 52
                LoadingButton {
                    objectName: "verifyButton"
                    label: L10n.verify
                    isLoading: screen.model.loading
                    onActivated: screen.model.submit(code.text)
                }
            }
        }
    }
}
