pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.AssistantVoice

// Asks before a tool spends money, mails outside the service or hands work to the agent.
// Only its buttons and Escape close it: `answered(true)` allows, `answered(false)` refuses.
AppDialog {
    id: dialog
    objectName: "toolConfirmationDialog"

    // One of ToolConfirmationKind's values.
    property int kind: ToolConfirmationKind.Other
    property string details

    signal answered(bool allowed)

    closePolicy: Popup.NoAutoClose
    // Escape refuses, as Cancel does (a click outside still does nothing).
    Shortcut {
        sequence: "Esc"
        enabled: dialog.opened
        onActivated: cancelButton.clicked()
    }
    width: Math.min(420, parent ? parent.width - 48 : 420)
    background: Rectangle {
        radius: 20
        color: AppColors.card
    }

    header: AppText {
        objectName: "toolConfirmationTitle"
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        text: dialog.kind === ToolConfirmationKind.SendMail ? L10n.assistantConfirmSendMail
            : dialog.kind === ToolConfirmationKind.AgentTask ? L10n.assistantConfirmAgentTask
            : dialog.kind === ToolConfirmationKind.Transcribe ? L10n.assistantConfirmTranscribe
            : dialog.kind === ToolConfirmationKind.Action ? L10n.assistantConfirmAction
            : L10n.assistantConfirmAllow
        color: AppColors.textPrimary
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }

    contentItem: ScrollView {
        implicitHeight: Math.min(detailsText.implicitHeight, 320)
        AppText {
            id: detailsText
            objectName: "toolConfirmationDetails"
            width: dialog.availableWidth
            // What the model wrote: never markup.
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.details
            color: AppColors.textPrimary
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "toolConfirmationCancel"
            Layout.bottomMargin: 20
            flat: true
            contentItem: AppText {
                text: L10n.cancel
                color: AppColors.textSecondary
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.answered(false)
                dialog.close()
            }
        }
        Button {
            objectName: "toolConfirmationAllow"
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            background: Rectangle {
                radius: 12
                color: AppColors.accent
            }
            contentItem: AppText {
                text: L10n.assistantConfirmAllow
                color: "white"
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.answered(true)
                dialog.close()
            }
        }
    }
}
