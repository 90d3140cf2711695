import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// Asks this participant to agree to a recording or transcription another participant
// started. Shown while the consent controller holds it open; only its buttons close it.
AppDialog {
    id: dialog
    objectName: "consentDialog"

    required property RecordingConsentController controller

    readonly property bool recordingActive: controller.dialogRecordingActive
    readonly property string word: controller.dialogForTranscription
                                   ? L10n.voiceTranscriptionWord : L10n.voiceRecordingWord

    visible: controller.dialogOpen
    closePolicy: Popup.NoAutoClose
    width: Math.min(420, parent ? parent.width - 48 : 420)

    header: RowLayout {
        spacing: 10
        Rectangle {
            objectName: "consentRecordingDot"
            Layout.leftMargin: 24
            Layout.topMargin: 24
            implicitWidth: 12
            implicitHeight: 12
            radius: 6
            color: "#EF4444"
        }
        AppText {
            objectName: "consentTitle"
            Layout.topMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            text: dialog.recordingActive ? L10n.voiceRecordingInProgress
                : dialog.controller.dialogForTranscription ? L10n.voiceTranscriptionRequest
                : L10n.voiceRecordingRequest
            textStyle: "titleLarge"
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Flow {
            Layout.fillWidth: true
            AppText {
                objectName: "consentInitiator"
                // Somebody else's name: never markup.
                textFormat: Text.PlainText
                text: dialog.controller.dialogInitiatorName
                font.weight: Font.Bold
                width: Math.min(implicitWidth, parent.width)
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "consentFirstLine"
                textFormat: Text.PlainText
                text: (dialog.recordingActive ? " ведёт " : " хочет начать ") + dialog.word
                      + " встречи."
                wrapMode: Text.Wrap
            }
        }
        AppText {
            objectName: "consentBody"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.recordingActive
                  ? "Ваш голос будет записан.\nПри отказе вы покинете звонок."
                  : "Ваш голос будет записан."
        }
    }

    footer: RowLayout {
        spacing: 12
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "consentDecline"
            Layout.bottomMargin: 20
            text: dialog.recordingActive ? L10n.voiceDeclineAndLeave : L10n.notifDecline
            onClicked: dialog.controller.respond(false)
        }
        FilledButton {
            objectName: "consentAgree"
            Layout.bottomMargin: 20
            Layout.rightMargin: 24
            text: L10n.voiceAgree
            onClicked: dialog.controller.respond(true)
        }
    }
}
