pragma ComponentBehavior: Bound
import QtQuick
import OrvelId.Theme

// A month as seven columns of days under the weekday names, weeks starting on the locale's
// first day; days outside the month are left blank. The owner says which days may be picked
// and which one is chosen; a click on an allowed day gives `clicked`. Months count from 0.
// The keyboard reaches the grid once, at its cursor (the chosen day, or the first allowed day
// of the month): the arrows move the cursor over the allowed days of the month (`cursorMoved`),
// Space or Enter pick the day under it (`keyed`), PageUp and PageDown ask for another month
// (`paged`).
Column {
    id: days

    property int year: 2000
    property int month: 0
    property var locale: Qt.locale()
    // Days as year * 10000 + month (from 1) * 100 + day: the range that may be picked and the
    // chosen one.
    property int firstKey: 0
    property int lastKey: 99991231
    property int chosenKey: 0
    property color chosenColor: AppColors.accent
    property color chosenTextColor: "black"
    readonly property real cellWidth: Math.floor(days.width / 7)

    signal clicked(int year, int month, int day)
    signal keyed(int year, int month, int day)
    signal cursorMoved(int year, int month, int day)
    signal paged(int months)

    readonly property bool arrowKeys: true
    // The day the keyboard is on, 0 for the chosen day (or the first allowed one).
    property int cursorKey: 0
    readonly property int monthKey: days.year * 10000 + (days.month + 1) * 100
    readonly property int tabKey: {
        const inMonth = key => key > days.monthKey && key <= days.monthKey + 31
                               && key >= days.firstKey && key <= days.lastKey
        if (inMonth(days.cursorKey))
            return days.cursorKey
        if (inMonth(days.chosenKey))
            return days.chosenKey
        return Math.max(days.monthKey + 1, days.firstKey)
    }
    onMonthKeyChanged: days.cursorKey = 0

    function areaOf(key) {
        for (let i = 0; i < dayCells.count; ++i) {
            const c = dayCells.itemAt(i)
            if (c && c.inMonth && c.key === key)
                return c.area
        }
        return null
    }
    // Puts the keyboard on the cursor's day (after the month or the choice changed). The
    // focus moves before the cursor does: Qt keeps a focused item a Tab stop.
    function focusCursor() {
        const area = days.areaOf(days.tabKey)
        if (area)
            area.forceActiveFocus(Qt.TabFocusReason)
    }
    function moveCursor(from, by) {
        const d = new Date(days.year, days.month, from % 100 + by)
        const to = days.areaOf(d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate())
        if (d.getMonth() !== days.month || !to || !to.enabled)
            return
        to.forceActiveFocus(Qt.TabFocusReason)
        days.cursorKey = d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate()
        days.cursorMoved(d.getFullYear(), d.getMonth() + 1, d.getDate())
    }

    // Days before the first of the month in its first week.
    readonly property int lead: (new Date(days.year, days.month, 1).getDay()
                                 - days.locale.firstDayOfWeek + 7) % 7

    spacing: 4

    Row {
        Repeater {
            model: 7
            delegate: AppText {
                id: weekday
                required property int index
                width: days.cellWidth
                horizontalAlignment: Text.AlignHCenter
                text: days.locale.dayName((days.locale.firstDayOfWeek + weekday.index) % 7,
                                          Locale.ShortFormat)
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
        }
    }
    Grid {
        columns: 7
        Repeater {
            id: dayCells
            model: 42
            delegate: Item {
                id: cell
                readonly property alias area: dayArea
                required property int index
                readonly property var date: new Date(days.year, days.month, 1 - days.lead + cell.index)
                readonly property bool inMonth: cell.date.getMonth() === days.month
                readonly property int day: cell.date.getDate()
                readonly property int key: days.year * 10000 + (days.month + 1) * 100 + cell.day
                readonly property bool allowed: cell.inMonth && cell.key >= days.firstKey
                                                && cell.key <= days.lastKey
                readonly property bool chosen: cell.inMonth && cell.key === days.chosenKey
                objectName: cell.inMonth ? "dateDay" + cell.day : ""
                width: days.cellWidth
                height: 38
                visible: cell.inMonth || cell.index < 35
                CircleLabel {
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    visible: cell.inMonth
                    color: cell.chosen ? days.chosenColor : "transparent"
                    text: String(cell.day)
                    fontSize: 14
                    fontWeight: cell.chosen ? Font.Bold : Font.Normal
                    textColor: cell.chosen ? days.chosenTextColor
                               : cell.allowed ? AppColors.textPrimary
                                              : AppColors.alpha(AppColors.textSecondary, 40)
                }
                DayCellArea {
                    id: dayArea
                    anchors.fill: parent
                    enabled: cell.allowed
                    tabStop: cell.inMonth && cell.key === days.tabKey
                    onClicked: days.clicked(days.year, days.month + 1, cell.day)
                    Keys.onSpacePressed: days.keyed(days.year, days.month + 1, cell.day)
                    Keys.onReturnPressed: days.keyed(days.year, days.month + 1, cell.day)
                    Keys.onEnterPressed: days.keyed(days.year, days.month + 1, cell.day)
                    onMoved: by => days.moveCursor(cell.key, by)
                    onPaged: months => {
                        days.forceActiveFocus()
                        days.paged(months)
                    }
                }
            }
        }
    }
}
