import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// Unlocks the signed-in session with the PIN. Digits and Backspace also come from the keyboard.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "pinEntryScreen"

    property RoutePage routePage
    required property PinEntryModel viewModel
    readonly property PinEntryModel model: screen.viewModel

    focus: true
    Keys.onPressed: (event) => {
        const digit = /^[0-9]$/.test(event.text) ? event.text
            : (event.key >= Qt.Key_0 && event.key <= Qt.Key_9) ? String(event.key - Qt.Key_0) : ""
        if (digit) {
            screen.model.addDigit(digit)
            event.accepted = true
        } else if (event.key === Qt.Key_Backspace) {
            screen.model.deleteDigit()
            event.accepted = true
        }
    }
    // Focus on the next turn, and only while still in front: a page pushed meanwhile keeps
    // its own focus.
    StackView.onActivated: screen.focusLater.restart()
    readonly property Timer focusLater: Timer {
        interval: 0
        onTriggered: {
            if (screen.StackView.status === StackView.Active)
                screen.forceActiveFocus()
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

            AppIconFrame {
                Layout.alignment: Qt.AlignHCenter
                size: 64
            }
            AppText {
                Layout.topMargin: 12
                Layout.alignment: Qt.AlignHCenter
                text: "Orvel ID"
                textStyle: "titleLarge"
                font.weight: Font.Bold
            }
            AppText {
                objectName: "enterPinText"
                Layout.topMargin: 20
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.enterPin
                textStyle: "titleMedium"
                color: AppColors.textSecondary
            }

            Item {
                Layout.topMargin: 20
                Layout.fillWidth: true
                implicitHeight: 16
                PinDots {
                    objectName: "pinDots"
                    anchors.centerIn: parent
                    visible: !screen.model.busy || screen.model.entered > 0
                    length: screen.model.length
                    filled: screen.model.entered
                }
                Spinner {
                    objectName: "busySpinner"
                    anchors.centerIn: parent
                    visible: screen.model.busy && screen.model.entered === 0
                    running: visible
                    color: AppColors.primary
                    width: 20
                    height: 20
                }
            }
            AppText {
                objectName: "errorText"
                Layout.topMargin: 12
                Layout.fillWidth: true
                Layout.preferredHeight: 20
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.error
                color: AppColors.error
            }

            PinKeyboard {
                objectName: "pinKeyboard"
                Layout.topMargin: 16
                Layout.fillWidth: true
                keysEnabled: !screen.model.busy
                showBiometric: screen.model.biometricAvailable
                onDigit: (value) => screen.model.addDigit(value)
                onDeleted: screen.model.deleteDigit()
                onBiometric: screen.model.authenticateBiometric()
            }

            TextLink {
                objectName: "signInLink"
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                text: L10n.signIn
                onActivated: screen.model.signIn()
            }
        }
    }
}
