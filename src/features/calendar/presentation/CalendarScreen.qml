pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Calendar
import OrvelId.Notes

// The calendar: the voice assistant, conflicts, open invitations, the month and the selected
// day's entries as cards.
Page {
    id: page
    objectName: "calendarScreen"

    property RoutePage routePage
    required property CalendarViewModel viewModel
    readonly property CalendarVoiceAssistant voice: page.viewModel.voice

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onMessage(text, error) { SnackBar.show(page, text, error) }
        function onDeleteFinished(id, ok) {
            if (!ok)
                list.resetSwipes()
        }
        function onTaskSheetRequested(id, title, startText, repeats, description) {
            taskSheet.taskItemId = id
            taskSheet.taskTitle = title
            taskSheet.startText = startText
            taskSheet.repeats = repeats
            taskSheet.description = description
            taskSheet.open()
        }
        function onConflictRequested(id, mineTitle, mineText, theirsTitle, theirsText) {
            conflictDialog.eventId = id
            conflictDialog.mineTitle = mineTitle
            conflictDialog.mineText = mineText
            conflictDialog.theirsTitle = theirsTitle
            conflictDialog.theirsText = theirsText
            conflictDialog.open()
        }
    }

    function kindColors(kind) {
        switch (kind) {
        case CalendarEventListModel.CallKind: return ["#3B82F6", "#8B5CF6"]
        case CalendarEventListModel.ReminderKind: return ["#F59E0B", "#EF4444"]
        case CalendarEventListModel.TaskKind: return ["#14B8A6", "#6366F1"]
        default: return ["#22C55E", "#06B6D4"]
        }
    }
    function kindIcon(kind) {
        switch (kind) {
        case CalendarEventListModel.CallKind: return "phone"
        case CalendarEventListModel.ReminderKind: return "notifications_active"
        case CalendarEventListModel.TaskKind: return "checklist"
        default: return "event"
        }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        height: 56
        Item {
            anchors.fill: parent
            AppText {
                anchors.centerIn: parent
                text: L10n.calendarTitle
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            RowLayout {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Spinner {
                    visible: page.voice.connecting
                    running: visible
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    color: AppColors.primary
                }
                AbstractButton {
                    objectName: "voiceButton"
                    visible: !page.voice.connecting
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    onClicked: page.voice.active ? page.viewModel.stopVoice() : page.viewModel.startVoice()
                    background: Rectangle {
                        radius: 18
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: page.voice.active ? "#EF4444" : "#06B6D4" }
                            GradientStop { position: 1; color: page.voice.active ? "#B91C1C" : "#8B5CF6" }
                        }
                    }
                    contentItem: AppIcon { name: page.voice.active ? "stop" : "mic"; size: 20; color: "white" }
                }
                ToolButton {
                    objectName: "newEventButton"
                    ToolTip.text: L10n.calendarNewEvent
                    ToolTip.visible: hovered
                    onClicked: page.viewModel.newEvent()
                    contentItem: AppIcon { name: "add"; size: 24; color: AppColors.textPrimary }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The voice strip while the assistant runs.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: page.voice.active
            color: page.voice.speaking ? AppColors.alpha(AppColors.accent, 15) : AppColors.card
            RowLayout {
                anchors.centerIn: parent
                spacing: 8
                AppIcon {
                    name: page.voice.speaking ? "volume_up" : "hearing"
                    size: 18
                    color: page.voice.speaking ? AppColors.accent : AppColors.textSecondary
                }
                AppText {
                    text: page.voice.speaking ? L10n.calendarVoiceSpeaking : L10n.calendarVoiceListening
                    textFormat: Text.PlainText
                    color: page.voice.speaking ? AppColors.accent : AppColors.textSecondary
                }
            }
        }

        // Conflicts waiting for the user.
        Rectangle {
            objectName: "conflictBanner"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: page.viewModel.conflictCount > 0
            color: Qt.rgba(1, 0.6, 0, 0.12)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                spacing: 8
                AppIcon { name: "warning"; size: 18; color: "#F59E0B" }
                AppText {
                    Layout.fillWidth: true
                    text: page.viewModel.conflictText
                    textFormat: Text.PlainText
                    color: "#F59E0B"
                    elide: Text.ElideRight
                }
            }
        }

        // Open invitations.
        Rectangle {
            objectName: "invitations"
            Layout.fillWidth: true
            Layout.preferredHeight: invitesColumn.implicitHeight + 16
            visible: invitesRepeater.count > 0
            color: AppColors.alpha(AppColors.accent, 8)
            ColumnLayout {
                id: invitesColumn
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4
                AppText {
                    Layout.leftMargin: 8
                    text: page.viewModel.invitationsHeading
                    textFormat: Text.PlainText
                    color: AppColors.accent
                    font.weight: Font.DemiBold
                }
                LayoutRepeater {
                    id: invitesRepeater
                    model: page.viewModel.invitations
                    delegate: RowLayout {
                        id: inviteRow
                        required property string inviteId
                        required property string title
                        required property string subtitle
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            AppText {
                                Layout.fillWidth: true
                                text: inviteRow.title
                                textFormat: Text.PlainText
                                color: AppColors.textPrimary
                                elide: Text.ElideRight
                            }
                            AppText {
                                Layout.fillWidth: true
                                text: inviteRow.subtitle
                                textFormat: Text.PlainText
                                color: AppColors.textSecondary
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                        ToolButton {
                            objectName: "declineInvite"
                            ToolTip.text: L10n.reject
                            ToolTip.visible: hovered
                            onClicked: page.viewModel.answerInvite(inviteRow.inviteId, 2)
                            contentItem: AppIcon { name: "close"; size: 20; color: AppColors.error }
                        }
                        ToolButton {
                            objectName: "maybeInvite"
                            ToolTip.text: L10n.calendarInviteMaybe
                            ToolTip.visible: hovered
                            onClicked: page.viewModel.answerInvite(inviteRow.inviteId, 1)
                            contentItem: AppIcon { name: "help_outline"; size: 20; color: AppColors.accent }
                        }
                        ToolButton {
                            objectName: "acceptInvite"
                            ToolTip.text: L10n.accept
                            ToolTip.visible: hovered
                            onClicked: page.viewModel.answerInvite(inviteRow.inviteId, 0)
                            contentItem: AppIcon { name: "check"; size: 20; color: AppColors.success }
                        }
                    }
                }
            }
        }

        // The month header.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.maximumHeight: 48
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            ToolButton {
                objectName: "previousMonth"
                onClicked: page.viewModel.previousMonth()
                contentItem: AppIcon { name: "chevron_left"; size: 24; color: AppColors.textPrimary }
            }
            AbstractButton {
                objectName: "monthTitle"
                Layout.fillWidth: true
                Layout.fillHeight: true
                onClicked: page.viewModel.toggleGrid()
                contentItem: Item {
                    implicitWidth: titleRow.implicitWidth
                    implicitHeight: titleRow.implicitHeight
                    Row {
                    id: titleRow
                    spacing: 4
                    anchors.centerIn: parent
                    AppText {
                        text: page.viewModel.monthTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    AppIcon {
                        name: page.viewModel.gridExpanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
                        size: 20
                        color: AppColors.textPrimary
                    }
                    }
                }
            }
            ToolButton {
                objectName: "nextMonth"
                onClicked: page.viewModel.nextMonth()
                contentItem: AppIcon { name: "chevron_right"; size: 24; color: AppColors.textPrimary }
            }
        }

        // The weekday row and the grid. The keyboard reaches the grid once, at its chosen day
        // (or the first, when the chosen one is in another month); the arrows move over the
        // days, Space or Enter choose one, PageUp and PageDown change the month.
        GridLayout {
            id: dayGrid
            objectName: "dayGrid"
            readonly property bool arrowKeys: true
            property int chosenDay: 0
            // The day the arrows moved to, 0 until they move.
            property int cursorDay: 0
            readonly property int tabDay: dayGrid.cursorDay > 0 ? dayGrid.cursorDay
                                        : dayGrid.chosenDay > 0 ? dayGrid.chosenDay : 1
            readonly property string shownMonth: page.viewModel.monthTitle
            onShownMonthChanged: dayGrid.cursorDay = 0

            function areaOf(day) {
                for (let i = 0; i < dayCells.count; ++i) {
                    const c = dayCells.itemAt(i)
                    if (c && c.day === day)
                        return c.area
                }
                return null
            }
            // The focus moves before the cursor: Qt keeps a focused item a Tab stop.
            function moveFrom(from, days) {
                const to = from + days > 0 ? dayGrid.areaOf(from + days) : null
                if (!to)
                    return
                to.forceActiveFocus(Qt.TabFocusReason)
                dayGrid.cursorDay = from + days
            }
            function turnMonth(months) {
                dayGrid.forceActiveFocus()
                if (months < 0)
                    page.viewModel.previousMonth()
                else
                    page.viewModel.nextMonth()
                const to = dayGrid.areaOf(dayGrid.tabDay)
                if (to)
                    to.forceActiveFocus(Qt.TabFocusReason)
            }

            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: page.viewModel.gridExpanded
            columns: 7
            rowSpacing: 0
            columnSpacing: 0
            LayoutRepeater {
                model: [L10n.calendarDayMon, L10n.calendarDayTue, L10n.calendarDayWed,
                    L10n.calendarDayThu, L10n.calendarDayFri, L10n.calendarDaySat, L10n.calendarDaySun]
                delegate: AppText {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppColors.textSecondary
                }
            }
            LayoutRepeater {
                id: dayCells
                model: page.viewModel.cells
                delegate: Item {
                    id: cell
                    required property int day
                    required property string dayText
                    required property bool selected
                    required property bool today
                    required property bool hasEvents
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    CircleLabel {
                        anchors.centerIn: parent
                        width: 34
                        height: 34
                        color: cell.selected ? AppColors.accent : "transparent"
                        text: cell.dayText
                        fontSize: 14
                        fontWeight: cell.selected || cell.today ? Font.Bold : Font.Normal
                        textColor: cell.selected ? "black" : cell.today ? AppColors.accent : AppColors.textPrimary
                    }
                    Rectangle {
                        width: 4
                        height: 4
                        radius: 2
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 7
                        visible: cell.day > 0 && cell.hasEvents
                        color: cell.selected ? "black" : AppColors.accent
                    }
                    readonly property alias area: dayArea
                    onSelectedChanged: {
                        if (cell.selected)
                            dayGrid.chosenDay = cell.day
                        else if (dayGrid.chosenDay === cell.day)
                            dayGrid.chosenDay = 0
                    }
                    Component.onCompleted: if (cell.selected) dayGrid.chosenDay = cell.day
                    DayCellArea {
                        id: dayArea
                        objectName: cell.day > 0 ? "calendarDay" + cell.day : ""
                        anchors.fill: parent
                        enabled: cell.day > 0
                        tabStop: cell.day === dayGrid.tabDay
                        onActivated: {
                            // A click while the keyboard is in the grid takes it along.
                            const focused = dayArea.Window.activeFocusItem
                            if (focused && focused.parent && focused.parent.parent === dayGrid)
                                dayArea.forceActiveFocus(Qt.TabFocusReason)
                            page.viewModel.selectDay(cell.day)
                            dayGrid.cursorDay = cell.day
                        }
                        onMoved: days => dayGrid.moveFrom(cell.day, days)
                        onPaged: months => dayGrid.turnMonth(months)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            Layout.topMargin: 4
            color: AppColors.border
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: page.viewModel.loading
                running: visible
                color: AppColors.primary
            }
            AppText {
                objectName: "noEvents"
                anchors.centerIn: parent
                visible: !page.viewModel.loading && !page.viewModel.hasDayEvents
                text: L10n.calendarNoEvents
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            ListView {
                id: list
                objectName: "dayEvents"
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                spacing: 8
                visible: !page.viewModel.loading
                model: page.viewModel.dayEvents

                function resetSwipes() {
                    for (let i = 0; i < list.count; ++i) {
                        const item = list.itemAtIndex(i) as SwipeDelegate
                        if (item)
                            item.swipe.close()
                    }
                }

                delegate: SwipeDelegate {
                    id: card
                    required property string eventId
                    required property string title
                    required property string timeText
                    required property int kind
                    required property int syncMark
                    required property bool repeats
                    required property string preview
                    required property bool hasRoom
                    required property bool isTaskItem
                    readonly property var colors: page.kindColors(card.kind)

                    objectName: "eventCard_" + card.eventId
                    width: ListView.view ? ListView.view.width : 0
                    padding: 12
                    // Tab reaches the card itself (Enter opens it to edit), then its buttons.
                    focusPolicy: Qt.TabFocus
                    onClicked: page.viewModel.openCard(card.eventId)
                    swipe.left: null
                    swipe.right: Rectangle {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                        radius: 12
                        color: AppColors.error
                        AppIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            name: "delete"
                            color: "white"
                        }
                    }
                    swipe.onCompleted: page.viewModel.deleteCard(card.eventId)

                    background: Rectangle { radius: 12; color: AppColors.card }
                    contentItem: RowLayout {
                        spacing: 10
                        AppText {
                            Layout.alignment: Qt.AlignTop
                            text: card.timeText
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: card.colors[0]
                        }
                        Rectangle {
                            Layout.preferredWidth: 3
                            Layout.fillHeight: true
                            radius: 1.5
                            gradient: Gradient {
                                GradientStop { position: 0; color: card.colors[0] }
                                GradientStop { position: 1; color: card.colors[1] }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Rectangle {
                                    Layout.preferredWidth: 22
                                    Layout.preferredHeight: 22
                                    radius: 11
                                    gradient: Gradient {
                                        GradientStop { position: 0; color: card.colors[0] }
                                        GradientStop { position: 1; color: card.colors[1] }
                                    }
                                    AppIcon { anchors.centerIn: parent; name: page.kindIcon(card.kind); size: 14; color: "white" }
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    text: card.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: AppColors.textPrimary
                                    font.weight: Font.DemiBold
                                }
                                AbstractButton {
                                    objectName: "conflictMark"
                                    visible: card.syncMark === CalendarEventListModel.ConflictMark
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    onClicked: page.viewModel.showConflict(card.eventId)
                                    contentItem: AppIcon { name: "error_outline"; size: 18; color: "#F59E0B" }
                                }
                                AppIcon {
                                    visible: card.syncMark === CalendarEventListModel.PendingMark
                                    name: "sync"
                                    size: 16
                                    color: "grey"
                                }
                                AppIcon {
                                    visible: card.repeats
                                    name: "repeat"
                                    size: 16
                                    color: AppColors.textSecondary
                                }
                                ToolButton {
                                    objectName: "taskDone"
                                    visible: card.isTaskItem
                                    ToolTip.text: L10n.calendarTaskMarkDone
                                    ToolTip.visible: hovered
                                    onClicked: page.viewModel.completeTask(card.eventId)
                                    contentItem: AppIcon { name: "check_circle"; size: 20; color: AppColors.success }
                                }
                                ToolButton {
                                    objectName: "deleteEvent"
                                    ToolTip.text: card.isTaskItem ? L10n.calendarTaskDelete : L10n.delete
                                    ToolTip.visible: hovered
                                    onClicked: page.askDelete(card.eventId, card.title, card.isTaskItem)
                                    contentItem: AppIcon { name: "delete"; size: 20; color: AppColors.error }
                                }
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: card.preview.length > 0
                                text: card.preview
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppColors.textSecondary
                                font.pixelSize: 13
                            }
                            AbstractButton {
                                objectName: "enterRoom"
                                visible: card.hasRoom
                                Layout.preferredHeight: 24
                                onClicked: page.viewModel.enterRoom(card.eventId)
                                contentItem: Row {
                                    spacing: 6
                                    AppIcon { name: "videocam"; size: 18; color: AppColors.accent }
                                    AppText {
                                        text: L10n.calendarEnterRoom
                                        textFormat: Text.PlainText
                                        color: AppColors.accent
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    function askDelete(id, title, isTask) {
        deleteDialog.eventId = id
        deleteDialog.eventTitle = title
        deleteDialog.isTask = isTask
        deleteDialog.open()
    }

    TaskSheet {
        id: taskSheet
        onDone: (id) => page.viewModel.completeTask(id)
        onDeleteRequested: (id) => page.askDelete(id, taskSheet.taskTitle, true)
    }

    AppDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        asks: true
        property string eventId
        property string eventTitle
        property bool isTask
        title: deleteDialog.isTask ? L10n.calendarTaskDelete : L10n.delete
        width: Math.min(page.width - 48, 360)
        contentItem: AppText {
            text: deleteDialog.eventTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        footer: DialogActions {
            TextButton {
                text: L10n.cancel
                onClicked: deleteDialog.reject()
            }
            TextButton {
                objectName: "confirmDelete"
                text: L10n.delete
                destructive: true
                onClicked: deleteDialog.accept()
            }
        }
        onAccepted: deleteDialog.isTask ? page.viewModel.deleteTask(deleteDialog.eventId)
                                        : page.viewModel.deleteCard(deleteDialog.eventId)
    }

    ConflictResolutionDialog {
        id: conflictDialog
        objectName: "conflictDialog"
        property string eventId
        onResolved: (keepMine) => page.viewModel.resolveConflict(conflictDialog.eventId, keepMine)
    }
}
