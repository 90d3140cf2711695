import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// A new 4-digit PIN, entered twice. Digits and Backspace also come from the keyboard.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "pinSetupScreen"

    property RoutePage routePage
    required property PinSetupModel viewModel
    readonly property PinSetupModel model: screen.viewModel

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

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                BackButton {
                    objectName: "backButton"
                    Layout.leftMargin: -8
                    onClicked: screen.model.back()
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.setupPin
                    textStyle: "titleLarge"
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }

            AppIcon {
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                name: screen.model.confirming ? "lock" : "pin"
                size: 48
                color: AppColors.primary
            }
            AppText {
                objectName: "heading"
                Layout.topMargin: 16
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.confirming ? L10n.confirmPin : L10n.setupPin
                textStyle: "headlineSmall"
                font.weight: Font.Bold
            }
            AppText {
                Layout.topMargin: 6
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.confirming ? L10n.confirmPin : L10n.pinCodeDesc
                color: AppColors.textSecondary
                wrapMode: Text.Wrap
            }

            PinDots {
                objectName: "pinDots"
                Layout.topMargin: 28
                Layout.alignment: Qt.AlignHCenter
                length: screen.model.length
                filled: screen.model.entered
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
                onDigit: (value) => screen.model.addDigit(value)
                onDeleted: screen.model.deleteDigit()
            }
        }
    }
}
