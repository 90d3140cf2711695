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
        DayOfWeekRow {
            id: weekdays
            Layout.fillWidth: true
            delegate: AppText {
                id: dayName
                required property string shortName
                text: dayName.shortName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
        }
        MonthGrid {
            id: grid
            objectName: "pickerGrid"
            Layout.fillWidth: true
            year: picker.year
            month: picker.month
            delegate: Rectangle {
                id: cell
                required property int day
                required property int month
                required property int year
                readonly property bool allowed: cell.month === grid.month
                                                && picker.viewModel.selectable(cell.year, cell.month, cell.day)
                readonly property bool chosen: cell.allowed && cell.year === picker.viewModel.pickerYear
                                               && cell.month === picker.viewModel.pickerMonth
                                               && cell.day === picker.viewModel.pickerDay
                objectName: cell.month === grid.month ? "pickerDay" + cell.day : ""
                implicitWidth: 40
                implicitHeight: 36
                radius: 18
                color: cell.chosen ? AppColors.primary : "transparent"
                opacity: cell.month === grid.month ? 1 : 0
                AppText {
                    anchors.centerIn: parent
                    text: cell.day
                    textFormat: Text.PlainText
                    color: cell.chosen ? "white"
                           : cell.allowed ? AppColors.textPrimary : AppColors.alpha(AppColors.textSecondary, 40)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.allowed
                    onClicked: {
                        if (picker.viewModel.pickDate(cell.year, cell.month, cell.day))
                            picker.accept()
                    }
                }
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
    // Month and weekday names in the interface language.
    Binding { target: grid; property: "locale"; value: picker.interfaceLocale }
    Binding { target: weekdays; property: "locale"; value: picker.interfaceLocale }
}
