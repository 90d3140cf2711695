pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// The composer's row: attach, the text area (or the recording notice), record and send.
Rectangle {
    id: bar
    objectName: "inputBar"

    required property ChatComposer composer
    property bool isRecording: false
    // True: the record button records voice notes; false: video notes.
    property bool voiceMode: true
    readonly property alias textArea: area

    signal attach()
    signal sendOptions()
    signal startVoice()
    signal stopVoice()
    signal startVideo()
    signal stopVideo()

    implicitHeight: row.implicitHeight + 16
    color: AppColors.alpha(AppColors.surface, 92)

    Rectangle {
        width: parent.width
        height: 1
        color: AppColors.border
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        ToolButton {
            objectName: "attachButton"
            Layout.alignment: Qt.AlignBottom
            enabled: !bar.isRecording
            onClicked: bar.attach()
            contentItem: AppIcon { name: "attach_file"; size: 24; color: AppColors.textSecondary }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: bar.isRecording
            spacing: 8
            Rectangle { width: 10; height: 10; radius: 5; color: AppColors.error }
            AppText {
                Layout.fillWidth: true
                text: L10n.chatRecording
                textFormat: Text.PlainText
                color: AppColors.error
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            visible: !bar.isRecording
            // From one line to five.
            Layout.preferredHeight: Math.min(area.implicitHeight, area.lineHeight * 5 + area.topPadding + area.bottomPadding)
            TextArea {
                id: area
                objectName: "composerField"
                readonly property real lineHeight: area.font.pixelSize * 1.4
                placeholderText: L10n.chatMessageHint
                // Empty, the caret stands where reading starts, with the placeholder (the right
                // in right-to-left languages: Qt took the keyboard's direction); typed text
                // takes its own direction.
                horizontalAlignment: area.length === 0 ? TextEdit.AlignLeft : undefined
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: AppColors.textPrimary
                font.pixelSize: 15
                background: null
                // The composer owns the text and the selection; the area follows it both ways.
                property bool applying: false
                function apply() {
                    if (area.text === bar.composer.text
                        && area.selectionStart === Math.min(bar.composer.selectionStart, bar.composer.selectionEnd)
                        && area.selectionEnd === Math.max(bar.composer.selectionStart, bar.composer.selectionEnd))
                        return
                    area.applying = true
                    if (area.text !== bar.composer.text)
                        area.text = bar.composer.text
                    const len = area.length
                    const s = Math.max(0, Math.min(bar.composer.selectionStart, len))
                    const e = Math.max(0, Math.min(bar.composer.selectionEnd, len))
                    area.select(Math.min(s, e), Math.max(s, e))
                    area.applying = false
                }
                function report() {
                    if (!area.applying)
                        bar.composer.edited(area.text, area.selectionStart, area.selectionEnd)
                }
                Component.onCompleted: area.apply()
                onTextChanged: area.report()
                onCursorPositionChanged: area.report()
                onSelectionStartChanged: area.report()
                onSelectionEndChanged: area.report()
                Connections {
                    target: bar.composer
                    function onTextChanged() { area.apply() }
                }
                Keys.onPressed: (event) => {
                    // Tab leaves the message for the buttons after it (record, send), as in any
                    // desktop form.
                    if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier) {
                        area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                        return
                    }
                    const r = bar.composer.handleKey(event.key, event.modifiers, event.isAutoRepeat,
                                                     area.preeditText.length > 0)
                    event.accepted = r !== ChatComposer.NotHandled
                }
            }
        }

        // Tap: switch between voice and video notes; hold: record. By keyboard, the same with
        // Space or Enter: pressed and let go, it switches; held, it records until let go.
        Item {
            id: recordButton
            objectName: "recordButton"
            Layout.alignment: Qt.AlignBottom
            implicitWidth: 40
            implicitHeight: 40
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            // What the current press started by a long press ("voice" or "video"): its
            // release ends that recording, also one still starting, whatever the mode shows by
            // then.
            property string holding: ""

            function press() {
                recordButton.holding = ""
            }
            function tap() {
                if (!bar.isRecording && recordButton.holding.length === 0)
                    bar.voiceMode = !bar.voiceMode
            }
            function hold() {
                recordButton.holding = bar.voiceMode ? "voice" : "video"
                recordButton.holding === "voice" ? bar.startVoice() : bar.startVideo()
            }
            function release() {
                if (recordButton.holding === "video")
                    bar.stopVideo()
                else if (recordButton.holding === "voice" || bar.isRecording)
                    bar.stopVoice()
            }
            function activationKey(event) {
                return event.key === Qt.Key_Space || event.key === Qt.Key_Return
                    || event.key === Qt.Key_Enter
            }
            Timer {
                id: keyHold
                interval: recordTap.longPressThreshold * 1000 // as long as a held click
                onTriggered: recordButton.hold()
            }
            Keys.onPressed: event => {
                if (!recordButton.activationKey(event))
                    return
                event.accepted = true
                if (event.isAutoRepeat)
                    return
                recordButton.press()
                keyHold.restart()
            }
            Keys.onReleased: event => {
                if (!recordButton.activationKey(event))
                    return
                event.accepted = true
                if (event.isAutoRepeat)
                    return
                if (keyHold.running) {
                    keyHold.stop()
                    recordButton.tap()
                } else {
                    recordButton.release()
                }
            }

            AppIcon {
                id: recordIcon
                anchors.centerIn: parent
                size: 24
                name: bar.isRecording ? "stop" : bar.voiceMode ? "mic" : "videocam"
                color: bar.isRecording ? AppColors.error : bar.voiceMode ? AppColors.textSecondary : AppColors.accent
                Behavior on name {
                    SequentialAnimation {
                        NumberAnimation { target: recordIcon; property: "opacity"; to: 0; duration: 100 }
                        PropertyAction { }
                        NumberAnimation { target: recordIcon; property: "opacity"; to: 1; duration: 100 }
                    }
                }
            }
            TapHandler {
                id: recordTap
                // Whether a release still counts as a tap is judged by the events' timestamps,
                // which need not agree with the long-press timer, so a press that started a
                // recording never also switches the mode.
                onTapped: recordButton.tap()
                onLongPressed: recordButton.hold()
                onPressedChanged: {
                    if (recordTap.pressed)
                        recordButton.press()
                    else
                        recordButton.release()
                }
            }
        }

        ToolButton {
            id: sendButton
            objectName: "sendButton"
            Layout.alignment: Qt.AlignBottom
            visible: !bar.isRecording
            implicitWidth: 40
            implicitHeight: 40
            contentItem: AppIcon { name: "send"; size: 24; color: AppColors.accent }
            onClicked: bar.composer.send()
            onPressAndHold: bar.sendOptions()
        }
    }
}
