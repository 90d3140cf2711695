pragma ComponentBehavior: Bound
import QtQuick
import OrvelId.Theme

// A month as seven columns of days under the weekday names, weeks starting on the locale's
// first day; days outside the month are left blank. The owner says which days may be picked
// and which one is chosen; a click on an allowed day gives `clicked`. Months count from 0.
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
            model: 42
            delegate: Item {
                id: cell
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
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.allowed
                    cursorShape: Qt.PointingHandCursor
                    onClicked: days.clicked(days.year, days.month + 1, cell.day)
                }
            }
        }
    }
}
