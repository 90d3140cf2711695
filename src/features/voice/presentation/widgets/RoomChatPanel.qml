pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The room chat of the shown call line: header, messages, input. Sending, retrying and
// closing go to the call screen.
Rectangle {
    id: panel
    objectName: "roomChatPanel"

    required property RoomChatController controller
    signal send(string text)
    signal retry(string clientMsgId)
    signal close()

    readonly property color ownBubble: AppColors.primary
    readonly property color otherBubble: AppColors.dark ? Qt.lighter(AppColors.card, 1.25)
                                                        : Qt.darker(AppColors.card, 1.06)
    property int seenCount: 0

    color: AppColors.surface

    function takeKeys() {
        input.forceActiveFocus()
    }
    function submit() {
        const text = input.text.trim()
        if (text.length === 0)
            return
        input.text = ""
        panel.send(text)
    }
    function followEnd() {
        // Only a new message moves the list; a confirmation or a failed mark does not.
        if (!panel.controller || panel.controller.count === panel.seenCount)
            return
        panel.seenCount = panel.controller.count
        toEnd.restart()
    }
    // After the new row is laid out.
    Timer {
        id: toEnd
        interval: 0
        onTriggered: list.positionViewAtEnd()
    }
    onControllerChanged: panel.seenCount = panel.controller ? panel.controller.count : 0
    Component.onCompleted: panel.seenCount = panel.controller ? panel.controller.count : 0
    Connections {
        target: panel.controller
        function onCountChanged() { panel.followEnd() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 4
            Layout.preferredHeight: 52
            AppText {
                Layout.fillWidth: true
                text: L10n.voiceChat
                font.pixelSize: 17
                font.bold: true
            }
            ToolButton {
                objectName: "roomChatClose"
                contentItem: AppIcon { name: "close" }
                ToolTip.visible: hovered
                ToolTip.text: L10n.voiceClose
                onClicked: panel.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.theme.divider }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            AppText {
                objectName: "roomChatEmpty"
                anchors.centerIn: parent
                visible: !panel.controller || panel.controller.count === 0
                text: L10n.voiceChatEmpty
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            ListView {
                id: list
                objectName: "roomChatList"
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                clip: true
                model: panel.controller
                delegate: Item {
                    id: row
                    required property int index
                    required property string text
                    required property string name
                    required property string time
                    required property bool own
                    required property bool failed
                    required property string clientMsgId
                    objectName: "roomChatMessage_" + row.index
                    width: ListView.view.width
                    implicitHeight: column.implicitHeight
                    readonly property real maxBubble: Math.min(row.width * 0.78, 280)

                    Column {
                        id: column
                        anchors.right: row.own ? parent.right : undefined
                        anchors.left: row.own ? undefined : parent.left
                        spacing: 4
                        Rectangle {
                            anchors.right: row.own ? parent.right : undefined
                            width: bubble.implicitWidth + 24
                            height: bubble.implicitHeight + 16
                            radius: 14
                            color: row.own ? panel.ownBubble : panel.otherBubble
                            Column {
                                id: bubble
                                x: 12
                                y: 8
                                spacing: 2
                                AppText {
                                    visible: !row.own
                                    text: row.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: AppColors.primary
                                    width: Math.min(implicitWidth, row.maxBubble - 24)
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    objectName: "roomChatText"
                                    text: row.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 15
                                    color: row.own ? "white" : AppColors.textPrimary
                                    width: Math.min(implicitWidth, row.maxBubble - 24)
                                }
                                AppText {
                                    anchors.right: parent.right
                                    text: row.time
                                    font.pixelSize: 11
                                    color: row.own ? Qt.rgba(1, 1, 1, 0.75) : AppColors.textSecondary
                                }
                            }
                        }
                        Row {
                            objectName: "roomChatFailed_" + row.index
                            anchors.right: parent.right
                            visible: row.failed
                            spacing: 4
                            AppIcon { name: "error_outline"; size: 14; color: AppColors.error }
                            AppText {
                                text: L10n.voiceChatNotSent + " · "
                                font.pixelSize: 12
                                color: AppColors.error
                            }
                            AppText {
                                objectName: "roomChatRetry_" + row.index
                                text: L10n.retry
                                font.pixelSize: 12
                                font.bold: true
                                font.underline: true
                                color: AppColors.error
                                TapArea {
                                    anchors.fill: parent
                                    onActivated: panel.retry(row.clientMsgId)
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.theme.divider }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(input.implicitHeight, 40), 100)
                TextArea {
                    id: input
                    objectName: "roomChatInput"
                    placeholderText: L10n.voiceChatHint
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    color: AppColors.textPrimary
                    font.pixelSize: 15
                    Keys.onReturnPressed: (event) => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        panel.submit()
                    }
                    onTextChanged: {
                        if (input.length > 500)
                            input.remove(500, input.length)
                    }
                }
            }
            RoundButton {
                objectName: "roomChatSend"
                implicitWidth: 44
                implicitHeight: 44
                contentItem: AppIcon { name: "send"; color: "white" }
                background: Rectangle { radius: 22; color: AppColors.primary }
                ToolTip.visible: hovered
                ToolTip.text: L10n.voiceChatSend
                onClicked: panel.submit()
            }
        }
    }
}
