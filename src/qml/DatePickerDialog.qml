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

    signal picked(int year, int month, int day)

    width: 360

    function key(y, m, d) { return y * 10000 + m * 100 + d }
    function allowed(y, m, d) {
        const k = picker.key(y, m, d)
        return k >= picker.key(picker.firstYear, picker.firstMonth, picker.firstDay)
            && k <= picker.key(picker.lastYear, picker.lastMonth, picker.lastDay)
    }
    function openAt(y, m, d) {
        picker.selectedYear = y
        picker.selectedMonth = m
        picker.selectedDay = d
        picker.year = y
        picker.month = m - 1
        picker.open()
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
                text: grid.title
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
        DayOfWeekRow {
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
            Layout.fillWidth: true
            year: picker.year
            month: picker.month
            delegate: Rectangle {
                id: cell
                required property int day
                required property int month
                required property int year
                readonly property bool inMonth: cell.month === grid.month
                readonly property bool allowed: cell.inMonth && picker.allowed(cell.year, cell.month + 1, cell.day)
                readonly property bool chosen: cell.inMonth && cell.year === picker.selectedYear
                                               && cell.month + 1 === picker.selectedMonth && cell.day === picker.selectedDay
                implicitHeight: 36
                radius: 18
                color: cell.chosen ? AppColors.accent : "transparent"
                opacity: cell.inMonth ? 1 : 0
                AppText {
                    anchors.centerIn: parent
                    text: cell.day
                    textFormat: Text.PlainText
                    color: cell.chosen ? "black"
                           : cell.allowed ? AppColors.textPrimary : AppColors.alpha(AppColors.textSecondary, 40)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.allowed
                    onClicked: {
                        picker.selectedYear = cell.year
                        picker.selectedMonth = cell.month + 1
                        picker.selectedDay = cell.day
                    }
                }
            }
        }
    }
    footer: DialogButtonBox {
        background: null
        Button {
            objectName: "dateCancel"
            text: L10n.cancel
            flat: true
            DialogButtonBox.buttonRole: Dialog.RejectRole
        }
        Button {
            objectName: "dateOk"
            text: L10n.chatSelect
            flat: true
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }
    onAccepted: picker.picked(picker.selectedYear, picker.selectedMonth, picker.selectedDay)
}
