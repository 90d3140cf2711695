pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Profile

// The profile form: names (locked once verified), birth date by picker, phone, status,
// country by sheet and the last-seen privacy.
Page {
    id: page
    objectName: "editProfileScreen"

    property var routePage
    required property EditProfileViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }
    // What is typed goes into the first name at once (the phone when the names are locked).
    StackView.onActivated: (page.viewModel.namesLocked ? phone : firstName).forceActiveFocus()

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: L10n.editProfile
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    component LockIcon: AppIcon {
        name: "lock"
        size: 16
        color: AppColors.textSecondary
    }

    Flickable {
        id: form
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((form.width - width) / 2)
            y: 16
            width: Math.min(form.width - 32, 640)
            spacing: 14

            DesktopTextField {
                id: firstName
                objectName: "firstNameField"
                submitButton: saveButton
                Layout.fillWidth: true
                label: L10n.firstName
                text: page.viewModel.firstName
                readOnly: page.viewModel.namesLocked
                color: readOnly ? AppColors.textSecondary : AppColors.textPrimary
                suffix: page.viewModel.namesLocked ? lock1 : null
                onTextEdited: page.viewModel.firstName = text
                LockIcon { id: lock1; visible: page.viewModel.namesLocked }
            }
            DesktopTextField {
                id: lastName
                objectName: "lastNameField"
                submitButton: saveButton
                Layout.fillWidth: true
                label: L10n.lastName
                text: page.viewModel.lastName
                readOnly: page.viewModel.namesLocked
                color: readOnly ? AppColors.textSecondary : AppColors.textPrimary
                suffix: page.viewModel.namesLocked ? lock2 : null
                onTextEdited: page.viewModel.lastName = text
                LockIcon { id: lock2; visible: page.viewModel.namesLocked }
            }
            DesktopTextField {
                id: middleName
                objectName: "middleNameField"
                submitButton: saveButton
                Layout.fillWidth: true
                label: L10n.editProfilePatronymic
                text: page.viewModel.middleName
                readOnly: page.viewModel.namesLocked
                color: readOnly ? AppColors.textSecondary : AppColors.textPrimary
                suffix: page.viewModel.namesLocked ? lock3 : null
                onTextEdited: page.viewModel.middleName = text
                LockIcon { id: lock3; visible: page.viewModel.namesLocked }
            }
            DesktopTextField {
                objectName: "birthDateField"
                Layout.fillWidth: true
                label: L10n.dateOfBirth
                hint: "DD.MM.YYYY"
                iconName: "calendar_today"
                readOnly: true
                text: page.viewModel.birthDateText
                TapArea {
                    anchors.fill: parent
                    onActivated: datePicker.openAtChoice()
                }
            }
            DesktopTextField {
                id: phone
                objectName: "phoneField"
                submitButton: saveButton
                Layout.fillWidth: true
                label: L10n.phone
                iconName: "phone"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                text: page.viewModel.phone
                onTextEdited: page.viewModel.phone = text
            }
            DesktopTextField {
                id: status
                objectName: "statusField"
                submitButton: saveButton
                Layout.fillWidth: true
                label: "Статус"
                hint: "Что у вас нового?"
                iconName: "mood"
                maximumLength: 70
                text: page.viewModel.status
                onTextEdited: page.viewModel.status = text
            }
            AppText {
                Layout.alignment: Qt.AlignRight
                text: page.viewModel.status.length + "/70"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
            DesktopTextField {
                objectName: "countryField"
                Layout.fillWidth: true
                label: L10n.country
                iconName: "flag"
                readOnly: true
                text: page.viewModel.countryText
                suffix: dropDown
                AppIcon { id: dropDown; name: "arrow_drop_down"; size: 22; color: AppColors.textSecondary }
                TapArea {
                    anchors.fill: parent
                    onActivated: countrySheet.open()
                }
            }
            AppText {
                Layout.topMargin: 8
                text: L10n.privacySectionTitle
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            AppText {
                text: L10n.privacyLastSeenLabel
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            AppComboBox {
                id: privacy
                objectName: "privacyBox"
                Layout.fillWidth: true
                textRole: "label"
                valueRole: "value"
                model: [
                    { label: L10n.privacyEveryone, value: "EVERYONE" },
                    { label: L10n.privacyContacts, value: "CONTACTS" },
                    { label: L10n.privacyNobody, value: "NOBODY" }
                ]
                // Read again once the entries are there: the value shows from the start.
                currentIndex: privacy.count > 0 ? privacy.indexOfValue(page.viewModel.privacy) : -1
                onActivated: page.viewModel.privacy = currentValue
            }
            LoadingButton {
                id: saveButton
                objectName: "editProfileSave"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: L10n.save
                onActivated: page.viewModel.save()
            }
        }
    }

    BirthDatePicker {
        id: datePicker
        parent: Overlay.overlay
        viewModel: page.viewModel
    }

    CountrySheet {
        id: countrySheet
        parent: Overlay.overlay
        viewModel: page.viewModel
    }
}
