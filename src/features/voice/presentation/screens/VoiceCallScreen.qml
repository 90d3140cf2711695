pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Voice

// The room call: its state, the people in the room, the lines and the end-call controls. The
// full call layout builds on this page; the controller holds every rule.
Page {
    id: page
    objectName: "voiceCallScreen"

    property RoutePage routePage
    required property VoiceCallController viewModel

    background: Rectangle { color: AppColors.background }

    Component.onCompleted: {
        // Typing must not reach a field of the page underneath during the call.
        if (page.Window.activeFocusItem)
            page.Window.activeFocusItem.focus = false
    }

    Connections {
        target: page.viewModel
        function onNotice(text) {
            const shown = SnackBar.durationMs
            SnackBar.durationMs = 3000
            SnackBar.show(page, text, false)
            SnackBar.durationMs = shown
        }
    }

    header: ColumnLayout {
        spacing: 0
        // Outside the shell the page carries the window strip itself.
        DesktopWindowChrome {
            Layout.fillWidth: true
        }
    }

    ColumnLayout {
        objectName: "callBody"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96
            implicitHeight: 96
            radius: 48
            color: AppColors.primary
            AppText {
                anchors.centerIn: parent
                text: page.viewModel.calleeName.length > 0
                      ? page.viewModel.calleeName.charAt(0).toUpperCase() : "?"
                textFormat: Text.PlainText
                font.pixelSize: 40
                color: AppColors.theme.onPrimary
            }
        }

        AppText {
            objectName: "callCallee"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.viewModel.calleeName.length > 0 ? page.viewModel.calleeName : L10n.voiceVoiceCall
            textFormat: Text.PlainText
            textStyle: "titleLarge"
            elide: Text.ElideRight
        }

        AppText {
            objectName: "callStatus"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: !page.viewModel.hasError
            color: page.viewModel.connected && !page.viewModel.reconnecting && !page.viewModel.calling
                   ? "#22C55E" : AppColors.textSecondary
            text: page.viewModel.reconnecting ? L10n.voiceReconnecting
                : page.viewModel.connecting ? L10n.voiceConnecting
                : page.viewModel.calling ? L10n.voiceCalling
                : L10n.voiceCallActive
        }

        ColumnLayout {
            objectName: "callError"
            Layout.fillWidth: true
            visible: page.viewModel.hasError
            spacing: 12
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.voiceConnectionError
                color: AppColors.error
            }
            AppText {
                objectName: "callErrorText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                // The failure's own text: never markup.
                textFormat: Text.PlainText
                text: page.viewModel.errorText
                color: AppColors.textSecondary
            }
            OutlinedButton {
                objectName: "callErrorClose"
                Layout.alignment: Qt.AlignHCenter
                text: L10n.voiceClose
                onClicked: page.viewModel.closeAfterError()
            }
        }

        Repeater {
            objectName: "callParticipants"
            model: page.viewModel.participantNames
            delegate: AppText {
                id: participant
                required property string modelData
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: participant.modelData
                elide: Text.ElideRight
            }
        }

        Flow {
            objectName: "callLines"
            Layout.fillWidth: true
            spacing: 8
            visible: page.viewModel.lines.length > 1
            Repeater {
                model: page.viewModel.lines
                delegate: OutlinedButton {
                    id: lineButton
                    required property var modelData
                    objectName: "callLine_" + lineButton.modelData.roomName
                    implicitHeight: 40
                    checkable: false
                    highlighted: lineButton.modelData.shown
                    text: (lineButton.modelData.calleeName.length > 0
                           ? lineButton.modelData.calleeName : lineButton.modelData.roomName)
                          + (lineButton.modelData.held ? " · " + L10n.voiceOnHold : "")
                    onClicked: page.viewModel.switchLine(lineButton.modelData.roomName)
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            visible: !page.viewModel.hasError
            OutlinedButton {
                objectName: "callMute"
                implicitWidth: 120
                text: page.viewModel.muted ? L10n.voiceUnmute : L10n.voiceMute
                onClicked: page.viewModel.toggleMute()
            }
            FilledButton {
                objectName: "callHangUp"
                implicitWidth: 140
                text: L10n.voiceEndCall
                background: Rectangle { radius: 12; color: "#EF4444" }
                onClicked: page.viewModel.hangUp()
            }
            OutlinedButton {
                objectName: "callMinimize"
                implicitWidth: 120
                text: L10n.voiceMinimize
                onClicked: page.viewModel.minimize()
            }
        }

        OutlinedButton {
            objectName: "callHangUpAll"
            Layout.alignment: Qt.AlignHCenter
            visible: page.viewModel.lines.length > 1 && !page.viewModel.hasError
            text: L10n.voiceEndAllCalls
            onClicked: page.viewModel.hangUpAll()
        }
    }

    RecordingConsentDialog {
        controller: page.viewModel.consent
    }
}
