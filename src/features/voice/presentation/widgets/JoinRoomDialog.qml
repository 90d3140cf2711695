pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// A public room before joining: who invites, the title, and the password when it has one.
// Only its buttons close it.
AppDialog {
    id: dialog
    objectName: "joinRoomDialog"

    required property CallJoinPrompts prompts

    closePolicy: Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 48 : 360, 380)
    onOpened: {
        password.text = ""
        if (dialog.prompts.requiresPassword)
            password.forceActiveFocus()
    }

    function submitEntry() {
        dialog.prompts.answerJoin(true, password.text)
        dialog.close()
    }

    contentItem: ColumnLayout {
        spacing: 10
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 72
            height: 72
            radius: 36
            color: AppColors.alpha(AppColors.primary, 20)
            clip: true
            CentredText {
                visible: dialog.prompts.creatorAvatar.length === 0
                text: dialog.prompts.initial
                font.pixelSize: 28
                font.bold: true
                color: AppColors.primary
            }
            CircleImage {
                anchors.fill: parent
                visible: dialog.prompts.creatorAvatar.length > 0
                source: dialog.prompts.creatorAvatar
            }
        }
        AppText {
            objectName: "joinRoomCreator"
            Layout.fillWidth: true
            visible: dialog.prompts.creatorName.length > 0
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: dialog.prompts.creatorName
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        AppText {
            Layout.fillWidth: true
            visible: dialog.prompts.creatorName.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: L10n.voiceInvitesToRoom
            color: AppColors.textSecondary
        }
        AppText {
            objectName: "joinRoomTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.prompts.title.length > 0 ? dialog.prompts.title : L10n.voiceRoom
            font.pixelSize: 18
            font.bold: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.prompts.requiresPassword
            spacing: 6
            AppIcon { name: "lock"; size: 16; color: AppColors.textSecondary }
            AppText { text: L10n.voicePasswordProtected; color: AppColors.textSecondary }
        }
        TextField {
            id: password
            objectName: "joinRoomPassword"
            Layout.fillWidth: true
            visible: dialog.prompts.requiresPassword
            placeholderText: L10n.voicePasswordHint
            echoMode: TextInput.Password
            passwordCharacter: "•"
            onAccepted: dialog.submitEntry()
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "joinRoomCancel"
                flat: true
                text: L10n.cancel
                onClicked: {
                    dialog.prompts.answerJoin(false, "")
                    dialog.close()
                }
            }
            FilledButton {
                objectName: "joinRoomEnter"
                text: L10n.voiceEnter
                onClicked: dialog.submitEntry()
            }
        }
    }
}
