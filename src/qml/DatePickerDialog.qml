pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.L10n

// A month grid for one day between two bounds. Dates are plain numbers (months from 1), so
// callers never hand dates across; `picked` gives the chosen day.
AppDialog {
    id: picker
    objectName: "datePicker"

    property int firstYear: 2000
    property int firstMonth: 1
    property int firstDay: 1
    property int lastYear: 2100
    property int lastMonth: 12
    property int lastDay: 31
    property int selectedYear: picker.firstYear
    property int selectedMonth: picker.firstMonth
    property int selectedDay: picker.firstDay
    // The shown month (months from 0, as the grid counts).
    property int year: picker.selectedYear
    property int month: picker.selectedMonth - 1
    // Month and weekday names follow the interface language.
    readonly property var interfaceLocale: Qt.locale(L10n.localeName)

    signal picked(int year, int month, int day)

    width: 360

    function key(y, m, d) { return y * 10000 + m * 100 + d }
    function openAt(y, m, d) {
        picker.selectedYear = y
        picker.selectedMonth = m
        picker.selectedDay = d
        picker.year = y
        picker.month = m - 1
        picker.open()
    }
    // Moves the chosen day by `days` (arrow keys), showing its month.
    function choose(y, m, d) {
        picker.selectedYear = y
        picker.selectedMonth = m
        picker.selectedDay = d
    }
    function step(months) {
        let m = picker.month + months
        const y = picker.year + Math.floor(m / 12)
        m = ((m % 12) + 12) % 12
        if (picker.key(y, m + 1, 31) < picker.key(picker.firstYear, picker.firstMonth, 1)
            || picker.key(y, m + 1, 1) > picker.key(picker.lastYear, picker.lastMonth, 31))
            return
        picker.year = y
        picker.month = m
    }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "datePreviousMonth"
                onClicked: picker.step(-1)
                contentItem: AppIcon { name: "chevron_left"; size: 20; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                objectName: "dateMonthTitle"
                text: {
                    const name = picker.interfaceLocale.standaloneMonthName(picker.month)
                    return name.charAt(0).toUpperCase() + name.slice(1) + " " + picker.year
                }
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "dateNextMonth"
                onClicked: picker.step(1)
                contentItem: AppIcon { name: "chevron_right"; size: 20; color: AppColors.textPrimary }
            }
        }
        MonthDays {
            id: grid
            Layout.fillWidth: true
            Layout.preferredWidth: 7 * 44
            year: picker.year
            month: picker.month
            locale: picker.interfaceLocale
            firstKey: picker.key(picker.firstYear, picker.firstMonth, picker.firstDay)
            lastKey: picker.key(picker.lastYear, picker.lastMonth, picker.lastDay)
            chosenKey: picker.key(picker.selectedYear, picker.selectedMonth, picker.selectedDay)
            // The arrows move the choice, Enter takes it.
            onCursorMoved: (y, m, d) => picker.choose(y, m, d)
            onKeyed: (y, m, d) => {
                picker.choose(y, m, d)
                picker.accept()
            }
            onPaged: months => {
                picker.step(months)
                grid.focusCursor()
            }
            onClicked: (y, m, d) => picker.choose(y, m, d)
        }
    }
    footer: DialogActions {
        TextButton {
            objectName: "dateCancel"
            text: L10n.cancel
            onClicked: picker.reject()
        }
        TextButton {
            objectName: "dateOk"
            text: L10n.dialogOk
            onClicked: picker.accept()
        }
    }
    onOpened: grid.focusCursor()
    onAccepted: picker.picked(picker.selectedYear, picker.selectedMonth, picker.selectedDay)
}
