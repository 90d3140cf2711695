pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// The lower part of a room, top to bottom: mention suggestions, edit bar, reply bar, typing
// line, staged files with their preparing and upload lines, and the input bar; with the attach
// menu, contact picker, poll sheet and send options it opens.
ColumnLayout {
    id: view
    objectName: "chatComposer"

    required property ChatRoomController room
    readonly property ChatComposer composer: view.room.composer
    readonly property ChatAttachments attachments: view.room.attachments
    readonly property alias inputBar: input
    // The record button, for the voice- and video-note views.
    signal startVoice()
    signal stopVoice()
    signal startVideo()
    signal stopVideo()
    property bool isRecording: false

    spacing: 0

    Connections {
        target: view.composer
        function onNotice(text, error) { SnackBar.show(view, text, error) }
        // After the sheet that started it has closed and handed its focus back.
        function onFocusRequested() { focusLater.restart() }
    }
    Timer {
        id: focusLater
        interval: 0
        onTriggered: input.textArea.forceActiveFocus()
    }
    Connections {
        target: view.attachments
        function onNotice(text, error) { SnackBar.show(view, text, error) }
    }
    // The keyboard in the message field, as soon as the room is there: keys typed right after
    // opening it land there (a room whose bottom is something else takes none).
    function takeKeys() {
        if (view.visible && input.visible)
            input.textArea.forceActiveFocus()
    }
    // Shared files go out once the room has been drawn.
    property bool drawn: false
    Connections {
        target: view.Window.window
        enabled: !view.drawn
        function onFrameSwapped() {
            view.drawn = true
            view.room.firstFrameShown()
            // A room just opened (a forward lands in one) takes typing at once.
            input.textArea.forceActiveFocus()
        }
    }

    MentionStrip {
        Layout.fillWidth: true
        visible: view.composer.mentionCandidates.length > 0
        candidates: view.composer.mentionCandidates
        onPicked: (username) => {
            view.composer.insertMention(username)
            input.textArea.forceActiveFocus()
        }
    }
    EditPreviewBar {
        Layout.fillWidth: true
        visible: view.composer.editing
        preview: view.composer.editPreview
        onCancel: view.composer.cancelEditing()
    }
    ReplyPreviewBar {
        Layout.fillWidth: true
        visible: view.composer.replying
        senderLabel: view.composer.replySender
        preview: view.composer.replyPreview
        onCancel: view.composer.cancelReply()
    }
    Rectangle {
        objectName: "typingLine"
        Layout.fillWidth: true
        visible: view.composer.typingLine.length > 0
        implicitHeight: 26
        color: AppColors.alpha(AppColors.surface, 92)
        Rectangle { width: parent.width; height: 1; color: AppColors.border }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
            // The typing dots' box.
            TypingDots {
                objectName: "typingDotsSlot"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 16
                color: AppColors.textSecondary
            }
            AppText {
                Layout.fillWidth: true
                text: view.composer.typingLine
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.italic: true
                color: AppColors.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    StagedFilesPanel {
        Layout.fillWidth: true
        Layout.fillHeight: false
        attachments: view.attachments
        onAddMore: attachMenu.open()
    }
    InputBar {
        id: input
        Layout.fillWidth: true
        composer: view.composer
        isRecording: view.isRecording
        onAttach: attachMenu.open()
        onSendOptions: {
            if (view.composer.beginSendOptions())
                sendOptions.open()
        }
        onStartVoice: view.startVoice()
        onStopVoice: view.stopVoice()
        onStartVideo: view.startVideo()
        onStopVideo: view.stopVideo()
    }

    CameraPhotoPage {
        id: cameraPage
        session: view.attachments.camera
        onSessionChanged: {
            if (cameraPage.session)
                cameraPage.open()
            else
                cameraPage.close()
        }
    }

    AttachMenu {
        id: attachMenu
        parent: view.Window.window ? view.Window.window.contentItem : view
        onMedia: view.attachments.pickMedia()
        onCamera: view.attachments.pickFromCamera()
        onFile: view.attachments.pickFiles()
        onContact: {
            contacts.candidates = view.attachments.contactCandidates()
            contacts.open()
        }
        onPoll: poll.open()
    }
    ContactPicker {
        id: contacts
        parent: view.Window.window ? view.Window.window.contentItem : view
        onPicked: (index) => view.attachments.sendContact(index)
    }
    CreatePollSheet {
        id: poll
        parent: view.Window.window ? view.Window.window.contentItem : view
        attachments: view.attachments
    }
    SendOptionsSheet {
        id: sendOptions
        parent: view.Window.window ? view.Window.window.contentItem : view
        onSilent: view.composer.sendSilently()
        onLater: view.openLater(view.composer.beginLater())
    }
    // The pickers of "Send later", made when first needed.
    property DatePickerDialog datePicker: null
    property TimePickerDialog timePicker: null
    property int startHour: 0
    property int startMinute: 0
    function openLater(at) {
        const host = view.Window.window ? view.Window.window.contentItem : view
        if (!view.datePicker) {
            view.datePicker = datePickerComponent.createObject(host)
            view.timePicker = timePickerComponent.createObject(host)
        }
        view.datePicker.firstYear = at.year
        view.datePicker.firstMonth = at.month
        view.datePicker.firstDay = at.day
        view.datePicker.lastYear = at.lastYear
        view.datePicker.lastMonth = at.lastMonth
        view.datePicker.lastDay = at.lastDay
        view.startHour = at.hour
        view.startMinute = at.minute
        view.datePicker.openAt(at.year, at.month, at.day)
    }
    Component {
        id: datePickerComponent
        DatePickerDialog {
            onPicked: (year, month, day) => {
                view.timePicker.year = year
                view.timePicker.month = month
                view.timePicker.day = day
                view.timePicker.openAt(view.startHour, view.startMinute)
            }
        }
    }
    Component {
        id: timePickerComponent
        TimePickerDialog {
            id: time
            property int year: 0
            property int month: 0
            property int day: 0
            onPicked: (hour, minute) => view.composer.scheduleAt(time.year, time.month, time.day, hour, minute)
        }
    }
}
