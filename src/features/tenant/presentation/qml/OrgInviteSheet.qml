import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The invitation: an address and a role (viewer at first); sent only with an at sign.
AppBottomSheet {
    id: sheet
    objectName: "orgInviteSheet"
    property var roleLabels: []
    // The screen sends it and closes the sheet when it went out.
    signal submitted(string email, int offered)

    parent: Overlay.overlay
    modal: true
    onAboutToShow: {
        emailField.text = ""
        roleBox.currentIndex = 2
    }
    onOpened: emailField.forceActiveFocus()
    contentItem: ColumnLayout {
        spacing: 14
        AppText {
            Layout.topMargin: 28
            Layout.leftMargin: 24
            text: L10n.inviteMember
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        OrgFormField {
            id: emailField
            objectName: "inviteEmailField"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            label: "Email"
            iconName: "email"
            inputMethodHints: Qt.ImhEmailCharactersOnly
            submitButton: sendButton
        }
        AppComboBox {
            id: roleBox
            objectName: "inviteRoleBox"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            model: sheet.roleLabels
            currentIndex: 2
        }
        LoadingButton {
            id: sendButton
            objectName: "sendInvite"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            label: L10n.sendInvite
            onActivated: sheet.submitted(emailField.text, roleBox.currentIndex)
        }
    }
}
