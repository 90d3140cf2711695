pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Calendar

// Creates an event or a task, or edits or deletes an event: its room link, times, reminder,
// repeat rule, participants and the user's answer to an invitation.
Page {
    id: page
    objectName: "eventEditScreen"

    property RoutePage routePage
    required property EventEditorViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onMessage(text, error) { SnackBar.show(page, text, error) }
        function onLeaveFailed(text) {
            unsavedDialog.text = text
            unsavedDialog.open()
        }
        function onPasswordRequested() { passwordDialog.open() }
    }
    Binding {
        target: page.routePage
        property: "closable"
        value: !page.viewModel.saving
        when: !!page.routePage
    }
    // Back and Escape keep what was typed: the editor saves it before it closes, and asks
    // when that save fails.
    function leave() {
        if (page.viewModel.leave() && page.routePage)
            page.routePage.close()
    }
    Binding {
        target: page.routePage
        when: !!page.routePage
        property: "answersCloseRequest"
        value: true
    }
    Connections {
        target: page.routePage
        function onCloseRequested() { page.leave() }
    }
    UnsavedChangesDialog {
        id: unsavedDialog
        onLeaveChosen: page.viewModel.discard()
    }
    Shortcut {
        sequence: "Ctrl+S"
        enabled: page.viewModel.canEdit
        onActivated: page.viewModel.save()
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                onClicked: page.leave()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: page.viewModel.isNew ? L10n.calendarNewEvent : L10n.calendarEdit
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "deleteButton"
                visible: page.viewModel.canEdit && !page.viewModel.isNew
                enabled: !page.viewModel.saving
                ToolTip.text: L10n.delete
                ToolTip.visible: hovered
                onClicked: deleteDialog.open()
                contentItem: AppIcon { name: "delete"; size: 22; color: AppColors.error }
            }
            Button {
                id: saveButton
                objectName: "saveButton"
                visible: page.viewModel.canEdit
                enabled: !page.viewModel.saving
                flat: true
                text: page.viewModel.saving ? "" : L10n.save
                onClicked: page.viewModel.save()
                Spinner {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: page.viewModel.saving
                    running: visible
                    color: AppColors.primary
                }
            }
        }
    }

    component RowLabel: AppText {
        textFormat: Text.PlainText
        color: AppColors.textSecondary
        Layout.preferredWidth: 140
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true

        ColumnLayout {
            id: form
            x: 24
            y: 16
            width: parent.width - 48
            spacing: 12

            RowLayout {
                visible: page.viewModel.isNew
                spacing: 8
                RsvpButton {
                    objectName: "kindEvent"
                    label: L10n.calendarKindEvent
                    iconName: "event"
                    selected: !page.viewModel.kindTask
                    onClicked: page.viewModel.kindTask = false
                }
                RsvpButton {
                    objectName: "kindTask"
                    label: L10n.calendarKindTask
                    iconName: "checklist"
                    selected: page.viewModel.kindTask
                    onClicked: page.viewModel.kindTask = true
                }
            }

            TextField {
                id: titleField
                objectName: "titleField"
                Layout.fillWidth: true
                placeholderText: L10n.calendarTitleHint
                text: page.viewModel.title
                onTextEdited: page.viewModel.title = text
                // Enter saves, as the button does.
                onAccepted: if (saveButton.visible && saveButton.enabled) saveButton.clicked()
            }
            TextArea {
                // Tab moves the focus on: this is no code field.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                objectName: "descriptionField"
                Layout.fillWidth: true
                Layout.preferredHeight: 80
                placeholderText: L10n.calendarDescriptionHint
                text: page.viewModel.description
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                onTextChanged: if (text !== page.viewModel.description) page.viewModel.description = text
            }

            RowLayout {
                visible: !page.viewModel.kindTask
                RowLabel { text: L10n.calendarTypeLabel }
                AppComboBox {
                    objectName: "typeBox"
                    Layout.fillWidth: true
                    model: [L10n.calendarTypeEvent, L10n.calendarMeeting, L10n.calendarTypeReminder]
                    currentIndex: page.viewModel.typeIndex
                    onActivated: index => page.viewModel.typeIndex = index
                }
            }
            RowLayout {
                visible: !page.viewModel.kindTask
                AppIcon {
                    name: page.viewModel.isCall ? "link" : "place"
                    size: 20
                    color: AppColors.textSecondary
                }
                TextField {
                    objectName: "locationField"
                    Layout.fillWidth: true
                    placeholderText: page.viewModel.isCall ? L10n.calendarMeetingLink : L10n.calendarLocationHint
                    text: page.viewModel.location
                    onTextEdited: page.viewModel.location = text
                    onAccepted: if (saveButton.visible && saveButton.enabled) saveButton.clicked()
                }
                ToolButton {
                    objectName: "copyLink"
                    visible: page.viewModel.isCall && page.viewModel.hasMeetingLink
                    ToolTip.text: L10n.chatCopy
                    ToolTip.visible: hovered
                    onClicked: page.viewModel.copyMeetingLink()
                    contentItem: AppIcon { name: "content_copy"; size: 20; color: AppColors.textPrimary }
                }
                Button {
                    objectName: "joinMeeting"
                    visible: page.viewModel.isCall && page.viewModel.hasMeetingLink
                    text: L10n.joinCall
                    onClicked: page.viewModel.joinMeeting()
                }
            }
            RoomPasswordRow {
                Layout.fillWidth: true
                visible: !page.viewModel.kindTask && page.viewModel.isCall && page.viewModel.showPassword
                password: page.viewModel.roomPassword
            }
            Button {
                objectName: "generateLink"
                Layout.fillWidth: true
                visible: !page.viewModel.kindTask && page.viewModel.isCall && !page.viewModel.hasMeetingLink
                text: L10n.calendarGenerateMeetingLink
                onClicked: page.viewModel.generateMeetingLink()
            }

            RowLayout {
                RowLabel { text: L10n.calendarDateLabel }
                Button {
                    objectName: "dateButton"
                    flat: true
                    text: page.viewModel.dateText
                    onClicked: datePopup.show()
                }
            }
            RowLayout {
                RowLabel { text: L10n.calendarTimeLabel }
                Button {
                    objectName: "startTimeButton"
                    flat: true
                    text: page.viewModel.startTimeText
                    onClicked: timePopup.openFor(true)
                }
            }
            RowLayout {
                visible: !page.viewModel.kindTask
                RowLabel { text: L10n.calendarEndTime }
                Button {
                    objectName: "endTimeButton"
                    flat: true
                    text: page.viewModel.endTimeText
                    onClicked: timePopup.openFor(false)
                }
            }
            RowLayout {
                visible: !page.viewModel.kindTask
                RowLabel { text: L10n.calendarReminderLabel }
                AppComboBox {
                    objectName: "reminderBox"
                    Layout.fillWidth: true
                    model: [L10n.calendarReminderNone, L10n.calendarReminder15min,
                        L10n.calendarReminder30min, L10n.calendarReminder1hour]
                    currentIndex: page.viewModel.reminderIndex
                    onActivated: index => page.viewModel.reminderIndex = index
                }
            }
            RowLayout {
                RowLabel { text: L10n.calendarRepeatLabel }
                AppComboBox {
                    objectName: "repeatBox"
                    Layout.fillWidth: true
                    enabled: page.viewModel.canEdit
                    model: [L10n.calendarRepeatNone, L10n.calendarRepeatDaily, L10n.calendarRepeatWeekly,
                        L10n.calendarRepeatMonthly, L10n.calendarRepeatYearly]
                    currentIndex: page.viewModel.frequencyIndex
                    onActivated: index => page.viewModel.frequencyIndex = index
                }
            }

            // Participants.
            ColumnLayout {
                Layout.fillWidth: true
                visible: !page.viewModel.kindTask
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.calendarParticipants
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    Button {
                        objectName: "addParticipant"
                        flat: true
                        icon.name: "person_add"
                        text: L10n.calendarAddParticipant
                        onClicked: picker.open()
                    }
                }
                RowLayout {
                    objectName: "answerBlock"
                    visible: page.viewModel.showAnswerBlock
                    spacing: 6
                    AppText {
                        text: L10n.calendarYourAnswer
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                    RsvpButton {
                        objectName: "rsvpAccept"
                        label: L10n.calendarRsvpAccept
                        iconName: "check"
                        tint: AppColors.success
                        selected: page.viewModel.myAnswer === 0
                        onClicked: page.viewModel.answer(0)
                    }
                    RsvpButton {
                        objectName: "rsvpMaybe"
                        label: L10n.calendarRsvpMaybe
                        iconName: "help_outline"
                        tint: "#F59E0B"
                        selected: page.viewModel.myAnswer === 1
                        onClicked: page.viewModel.answer(1)
                    }
                    RsvpButton {
                        objectName: "rsvpDecline"
                        label: L10n.calendarRsvpDecline
                        iconName: "close"
                        tint: AppColors.error
                        selected: page.viewModel.myAnswer === 2
                        onClicked: page.viewModel.answer(2)
                    }
                }
                RowLayout {
                    visible: page.viewModel.hasOrganizer
                    spacing: 8
                    AppIcon { name: "star"; size: 18; color: "#F59E0B" }
                    ColumnLayout {
                        spacing: 0
                        AppText {
                            text: page.viewModel.organizerName
                            textFormat: Text.PlainText
                            color: AppColors.textPrimary
                        }
                        AppText {
                            text: L10n.calendarOrganizer
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                        }
                    }
                }
                LayoutRepeater {
                    model: page.viewModel.participants
                    delegate: RowLayout {
                        id: participant
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle {
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            radius: 14
                            color: AppColors.alpha(AppColors.accent, 20)
                            CentredText {
                                text: participant.modelData.letter
                                textFormat: Text.PlainText
                                color: AppColors.accent
                            }
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: participant.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.textPrimary
                        }
                        Row {
                            visible: participant.modelData.hasStatus
                            spacing: 4
                            readonly property color tint: participant.modelData.statusKind === 0 ? AppColors.success
                                : participant.modelData.statusKind === 2 ? AppColors.error
                                : participant.modelData.statusKind === 1 ? "#F59E0B" : AppColors.textSecondary
                            AppIcon {
                                name: participant.modelData.statusKind === 0 ? "check_circle"
                                    : participant.modelData.statusKind === 2 ? "cancel"
                                    : participant.modelData.statusKind === 1 ? "help" : "schedule"
                                size: 16
                                color: parent.tint
                            }
                            AppText {
                                text: participant.modelData.statusText
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: parent.tint
                            }
                        }
                        ToolButton {
                            onClicked: page.viewModel.removeParticipant(participant.modelData.userId)
                            contentItem: AppIcon { name: "close"; size: 16; color: AppColors.textSecondary }
                        }
                    }
                }
            }
        }
    }

    ContactPickerSheet {
        id: picker
        viewModel: page.viewModel
    }

    RoomPasswordDialog {
        id: passwordDialog
        onChosen: password => page.viewModel.createRoom(password)
        // The room asked for, the new event's title takes what is typed.
        onClosed: if (page.viewModel.isNew && titleField.text.length === 0) page.focusTitle()
    }
    // The title takes what is typed from the first key on, after what it holds.
    function focusTitle() {
        titleField.cursorPosition = titleField.length
        titleField.forceActiveFocus()
    }
    StackView.onActivated: page.focusTitle()

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: L10n.delete
        text: page.viewModel.deleteTitle()
        confirmText: L10n.delete
        acceptName: "confirmDelete"
        onAccepted: page.viewModel.deleteEvent()
    }

    DatePickerDialog {
        id: datePopup
        objectName: "eventDatePicker"
        firstYear: page.viewModel.minimumYear
        firstMonth: page.viewModel.minimumMonth
        firstDay: page.viewModel.minimumDay
        lastYear: 2030
        lastMonth: 1
        lastDay: 1
        function show() {
            datePopup.openAt(page.viewModel.pickerYear, page.viewModel.pickerMonth + 1,
                             page.viewModel.pickerDay)
        }
        onPicked: (year, month, day) => page.viewModel.setDay(year, month, day)
    }

    TimePickerDialog {
        id: timePopup
        objectName: "eventTimePicker"
        property bool forStart: true
        function openFor(start) {
            timePopup.forStart = start
            const text = start ? page.viewModel.startTimeText : page.viewModel.endTimeText
            timePopup.openAt(parseInt(text.substring(0, 2), 10), parseInt(text.substring(3, 5), 10))
        }
        onPicked: (hour, minute) => {
            if (timePopup.forStart)
                page.viewModel.setStartTime(hour, minute)
            else
                page.viewModel.setEndTime(hour, minute)
        }
    }
}
