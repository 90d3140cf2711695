pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The name a guest joins a public room with; a blank name keeps it open.
AppDialog {
    id: dialog
    objectName: "guestNameDialog"

    required property CallJoinPrompts prompts

    title: L10n.voiceJoinRoom
    closePolicy: Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 48 : 360, 380)
    onOpened: {
        field.text = ""
        field.forceActiveFocus()
    }

    function submitEntry() {
        if (dialog.prompts.answerGuest(true, field.text))
            dialog.close()
    }

    contentItem: ColumnLayout {
        spacing: 10
        AppText {
            Layout.fillWidth: true
            visible: dialog.prompts.creatorName.length > 0
            textFormat: Text.PlainText
            text: dialog.prompts.creatorName
            color: AppColors.textSecondary
        }
        TextField {
            id: field
            objectName: "guestNameField"
            Layout.fillWidth: true
            placeholderText: L10n.voiceYourName
            onAccepted: dialog.submitEntry()
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "guestNameCancel"
                flat: true
                text: L10n.cancel
                onClicked: {
                    dialog.prompts.answerGuest(false, "")
                    dialog.close()
                }
            }
            FilledButton {
                objectName: "guestNameEnter"
                text: L10n.voiceEnter
                onClicked: dialog.submitEntry()
            }
        }
    }
}
