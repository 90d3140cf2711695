pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Profile

// The birth date picker: a month grid with month and year steps, days outside 1 January 1920
// .. today greyed; a picked day goes to the form, cancelling changes nothing.
AppDialog {
    id: picker
    objectName: "birthDatePicker"

    required property EditProfileViewModel viewModel
    property int year: 2000
    property int month: 0
    // Month and weekday names follow the interface language.
    readonly property var interfaceLocale: Qt.locale(L10n.localeName)

    width: 360

    function openAtChoice() {
        year = viewModel.pickerYear
        month = viewModel.pickerMonth
        open()
    }
    onOpened: grid.focusCursor()
    function step(months) {
        let m = month + months
        let y = year + Math.floor(m / 12)
        m = ((m % 12) + 12) % 12
        if (y < viewModel.firstYear || y > viewModel.lastYear)
            return
        year = y
        month = m
    }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "pickerPreviousYear"
                onClicked: picker.step(-12)
                contentItem: AppIcon { name: "keyboard_double_arrow_left"; size: 20; color: AppColors.textPrimary }
            }
            ToolButton {
                objectName: "pickerPreviousMonth"
                onClicked: picker.step(-1)
                contentItem: AppIcon { name: "chevron_left"; size: 20; color: AppColors.textPrimary }
            }
            AppText {
                objectName: "pickerTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: {
                    const name = picker.interfaceLocale.standaloneMonthName(picker.month)
                    return name.charAt(0).toUpperCase() + name.slice(1) + " " + picker.year
                }
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "pickerNextMonth"
                onClicked: picker.step(1)
                contentItem: AppIcon { name: "chevron_right"; size: 20; color: AppColors.textPrimary }
            }
            ToolButton {
                objectName: "pickerNextYear"
                onClicked: picker.step(12)
                contentItem: AppIcon { name: "keyboard_double_arrow_right"; size: 20; color: AppColors.textPrimary }
            }
        }
        MonthDays {
            id: grid
            objectName: "pickerGrid"
            Layout.fillWidth: true
            Layout.preferredWidth: 7 * 44
            year: picker.year
            month: picker.month
            locale: picker.interfaceLocale
            chosenColor: AppColors.primary
            chosenTextColor: "white"
            // 1 January 1920 to today, as the form accepts.
            firstKey: 19200101
            lastKey: {
                const today = new Date()
                return today.getFullYear() * 10000 + (today.getMonth() + 1) * 100 + today.getDate()
            }
            chosenKey: picker.viewModel.pickerYear * 10000 + (picker.viewModel.pickerMonth + 1) * 100
                       + picker.viewModel.pickerDay
            onClicked: (y, m, d) => {
                if (picker.viewModel.pickDate(y, m - 1, d))
                    picker.accept()
            }
            onKeyed: (y, m, d) => grid.clicked(y, m, d)
            onPaged: months => {
                picker.step(months)
                grid.focusCursor()
            }
        }
    }
    footer: DialogActions {
        TextButton {
            objectName: "pickerCancel"
            text: L10n.cancel
            onClicked: picker.reject()
        }
    }
}
