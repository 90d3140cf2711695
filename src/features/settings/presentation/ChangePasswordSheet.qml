pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Settings

// Change the account password. The fields and the request live only while the sheet is
// open: closing it drops what was typed.
AppBottomSheet {
    id: sheet
    objectName: "changePasswordSheet"

    // The page whose snack bar shows the messages.
    property Item host
    // The settings page the change is made for.
    property SettingsViewModel model

    bottomPadding: 32

    // The form is made when the sheet opens and dropped when it has closed. Made with
    // createObject, in the context it was declared in: a Loader here cannot make a bound
    // component ("outside its creation context") and the sheet would open empty.
    Item {
        id: holder
        property Item form: null
        width: sheet.availableWidth
        implicitHeight: holder.form ? holder.form.implicitHeight : 0
    }
    onAboutToShow: {
        if (!holder.form)
            holder.form = form.createObject(holder, { width: Qt.binding(() => holder.width) })
    }
    onClosed: {
        if (holder.form) {
            holder.form.destroy()
            holder.form = null
        }
    }
    Component {
        id: form
        ColumnLayout {
            spacing: 14

            PasswordChangeForm {
                id: passwordForm
                settings: sheet.model
                onFailed: message => SnackBar.show(sheet.host || sheet, message, true)
                onSucceeded: message => {
                    sheet.close()
                    SnackBar.show(sheet.host || sheet, message, false)
                }
            }

            RowLayout {
                spacing: 12
                Rectangle {
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 10
                    color: AppColors.alpha(AppColors.primary, 15)
                    AppIcon {
                        anchors.centerIn: parent
                        name: "lock_outline"
                        size: 20
                        color: AppColors.primary
                    }
                }
                AppText {
                    text: L10n.changePassword
                    font.pixelSize: 18
                    font.bold: true
                }
            }
            AppText { text: L10n.currentPassword; font.pixelSize: 13; color: AppColors.textSecondary }
            PasswordField {
                id: currentField
                objectName: "currentPassword"
                Layout.fillWidth: true
                // Enter saves, as the button below does.
                onAccepted: if (saveArea.enabled) saveArea.activated()
                icon: "lock_person"
            }
            AppText { text: L10n.newPassword; font.pixelSize: 13; color: AppColors.textSecondary }
            PasswordField {
                id: newField
                objectName: "newPassword"
                Layout.fillWidth: true
                // Enter saves, as the button below does.
                onAccepted: if (saveArea.enabled) saveArea.activated()
                icon: "lock_reset"
            }
            AppText {
                text: L10n.confirmNewPassword
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            PasswordField {
                id: confirmField
                objectName: "confirmPassword"
                Layout.fillWidth: true
                // Enter saves, as the button below does.
                onAccepted: if (saveArea.enabled) saveArea.activated()
                icon: "check_circle_outline"
            }
            Rectangle {
                objectName: "savePassword"
                Layout.fillWidth: true
                Layout.topMargin: 6
                implicitHeight: 50
                radius: 14
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.primary }
                    GradientStop {
                        position: 1
                        color: Qt.tint(AppColors.primary, Qt.rgba(0, 0, 0, 0.15))
                    }
                }
                AppText {
                    anchors.centerIn: parent
                    visible: !passwordForm.saving
                    text: L10n.save
                    color: "white"
                    font.pixelSize: 15
                    font.bold: true
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: passwordForm.saving
                    running: passwordForm.saving
                    implicitWidth: 28
                    implicitHeight: 28
                }
                TapArea {
                    id: saveArea
                    anchors.fill: parent
                    enabled: !passwordForm.saving
                    onActivated: passwordForm.submit(currentField.text, newField.text,
                                                     confirmField.text)
                }
            }
        }
    }
}
