import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Editing an organisation: filled from it each time it opens; an emptied input is left out.
AppBottomSheet {
    id: sheet
    objectName: "orgEditSheet"
    property string name
    property string email
    property string website
    property string address
    // The screen sends it and closes the sheet when it went out.
    signal submitted(string name, string email, string website, string address)

    parent: Overlay.overlay
    modal: true
    onAboutToShow: {
        nameField.text = sheet.name
        emailField.text = sheet.email
        websiteField.text = sheet.website
        addressField.text = sheet.address
    }
    onOpened: nameField.forceActiveFocus()
    contentItem: ColumnLayout {
        spacing: 12
        AppText {
            Layout.topMargin: 28
            Layout.leftMargin: 24
            text: L10n.editOrganizationTitle
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        Column {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 12
            OrgFormField { id: nameField; objectName: "editNameField"; label: L10n.orgName; submitButton: saveButton }
            OrgFormField { id: emailField; objectName: "editEmailField"; label: L10n.orgEmail; inputMethodHints: Qt.ImhEmailCharactersOnly; submitButton: saveButton }
            OrgFormField { id: websiteField; objectName: "editWebsiteField"; label: L10n.orgWebsite; inputMethodHints: Qt.ImhUrlCharactersOnly; submitButton: saveButton }
            OrgFormField { id: addressField; objectName: "editAddressField"; label: L10n.orgLegalAddress; submitButton: saveButton }
        }
        LoadingButton {
            id: saveButton
            objectName: "saveOrganization"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            label: L10n.save
            onActivated: sheet.submitted(nameField.text, emailField.text, websiteField.text,
                                         addressField.text)
        }
    }
}
