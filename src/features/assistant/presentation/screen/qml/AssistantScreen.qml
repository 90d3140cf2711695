pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.AssistantChat
import OrvelId.AssistantVoice
import OrvelId.VoiceEnrollment
import OrvelId.Assistant

// The assistant: a voice session (idle, connecting, connected or failed), with the text chat
// beside it in assistant mode and the translated pairs in translator mode.
Page {
    id: page
    objectName: "assistantScreen"

    property RoutePage routePage
    required property AssistantScreenViewModel viewModel
    readonly property AssistantScreenState session: page.viewModel.session
    readonly property bool translator: page.viewModel.translator

    // Something is happening: a session connecting, the microphone open, an answer arriving or
    // playing. Then the ring and the orb move whether or not anyone touches the keys.
    readonly property bool busy: page.viewModel.connecting || page.session.aiSpeaking
        || (page.viewModel.connected && !page.session.muted && !page.session.micMissing)
    // Animations run only while the page can be seen: when something is happening, or else
    // while the user is about in the active window. A quiet page nobody touches draws nothing.
    readonly property bool seen: page.visible && page.Window.visibility !== Window.Minimized
        && page.Window.visibility !== Window.Hidden
        && (page.busy || (page.Window.active && !UserActivity.idle))
    // The animation clock of the ring and the wave, in seconds; it runs only while they show.
    property real elapsed
    NumberAnimation on elapsed {
        from: 0
        to: 3600
        duration: 3600000
        loops: Animation.Infinite
        running: page.seen && (page.viewModel.connecting || page.viewModel.connected)
    }
    // The pulse of the idle icon and the speaking orb: 1.0 … 1.18 and back.
    readonly property real pulse: 1.0 + 0.18 * pulsing.value
    BreathingValue {
        id: pulsing
        halfPeriod: 1400
        running: page.seen && (page.viewModel.idle || page.viewModel.connected)
        // While something happens the pulse follows the clock, not the user's input.
        quietWhenIdle: !page.busy
    }

    background: Rectangle { color: AppColors.background }

    Component.onCompleted: page.viewModel.shown()
    StackView.onActivated: inputBar.takeFocus()
    Component.onDestruction: page.viewModel.dispose()

    Connections {
        target: page.viewModel
        function onNotice(text) { SnackBar.show(page, text, true) }
        function onPickFile() { fileDialog.open() }
        function onOpenOwnerSheet() { ownerSheet.open() }
    }
    Connections {
        target: page.session
        function onNotice(text) { SnackBar.show(page, text, false) }
        function onCallConfirmationRequested(calleeName) {
            callDialog.calleeName = calleeName
            callDialog.open()
        }
        function onToolConfirmationRequested(title, rows) {
            toolDialog.title = title
            toolDialog.rows = rows
            toolDialog.open()
        }
    }

    AppFileDialog {
        id: fileDialog
        objectName: "assistantFileDialog"
        host: page
        onAccepted: file => page.viewModel.filePicked(file)
    }
    CallConfirmationDialog {
        id: callDialog
        onAnswered: choice => page.session.answerCallConfirmation(choice)
    }
    ToolConfirmationDialog {
        id: toolDialog
        onAnswered: allowed => page.session.answerToolConfirmation(allowed)
    }
    // Asked before a session when no owner voice sample is stored; only its own buttons close it.
    OwnerEnrollmentSheet {
        id: ownerSheet
        parent: Overlay.overlay
        model: page.viewModel.ownerSheet
        modal: true
        closePolicy: Popup.NoAutoClose
        onClosed: page.viewModel.ownerSheetClosed(ownerSheet.enrolled)
    }

    component AppIconDisc: Rectangle {
        id: disc
        property real inset: 12
        color: AppColors.dark ? "black" : "white"
        radius: width / 2
        Image {
            anchors.fill: parent
            anchors.margins: disc.inset
            source: AppColors.dark ? "image://assets/app_icon_dark.png" : "image://assets/app_icon_light.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }
    }

    // Idle: the pulsing icon; a tap starts a session.
    ColumnLayout {
        objectName: "assistantIdle"
        anchors.centerIn: parent
        visible: page.viewModel.idle && !page.viewModel.chatOnly
        spacing: 24
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 120
            implicitHeight: 120
            radius: 60
            color: AppColors.card
            border.width: 2
            border.color: Qt.rgba(1, 1, 1, 0.25)
            scale: page.pulse
            AppIconDisc {
                anchors.fill: parent
                anchors.margins: 2
            }
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.assistantTapToStart
            color: AppColors.textSecondary
        }
        TapHandler { onTapped: page.session.startSession() }
    }

    // Connecting: the turning ring.
    ColumnLayout {
        objectName: "assistantConnecting"
        anchors.centerIn: parent
        visible: page.viewModel.connecting
        spacing: 24
        AssistantConnectingRing {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            rotation: page.viewModel.ringAngle(page.elapsed)
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.assistantConnectingToAssistant
            color: AppColors.textSecondary
        }
    }

    // Failed: the reason and a retry.
    ColumnLayout {
        objectName: "assistantError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        visible: page.viewModel.failed
        spacing: 0
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 56
            color: AppColors.error
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            text: L10n.voiceConnectionError
            font.pixelSize: 18
            font.bold: true
        }
        AppText {
            objectName: "assistantErrorText"
            Layout.fillWidth: true
            Layout.topMargin: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            // The failure itself goes to the log; the page speaks the user's language.
            text: L10n.assistantError
            font.pixelSize: 13
            color: AppColors.textSecondary
        }
        Button {
            objectName: "assistantRetry"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            icon.name: "view-refresh"
            text: L10n.retry
            palette.button: AppColors.accent
            palette.buttonText: "black"
            onClicked: page.session.startSession()
        }
    }

    // Connected: chat or translator above, the control row below. Without a microphone the
    // chat and its input bar show without a session.
    ColumnLayout {
        objectName: "assistantConnected"
        anchors.fill: parent
        visible: page.viewModel.connected || page.viewModel.chatOnly
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            AssistantChatFeed {
                anchors.fill: parent
                visible: !page.translator && page.viewModel.hasChat
                model: page.viewModel.feed
                onActionTapped: row => page.viewModel.actionTapped(row)
                onLinkTapped: (row, href) => page.viewModel.linkTapped(row, href)
                onFileTapped: (url, name) => page.viewModel.fileTapped(url, name)
                onPieceLinkTapped: (messageId, piece, href) => page.viewModel.pieceLinkTapped(messageId, piece, href)
                onRetry: page.viewModel.retryChat()
            }

            AppText {
                anchors.centerIn: parent
                visible: page.translator && page.viewModel.translatorRows.length === 0
                text: page.session.aiSpeaking ? L10n.assistantAiSpeaking : L10n.assistantAiListening
                color: AppColors.textSecondary
            }

            Rectangle {
                objectName: "translatorTranscript"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 16
                anchors.bottomMargin: 8
                visible: page.translator && page.viewModel.translatorRows.length > 0
                radius: 16
                color: AppColors.alpha(AppColors.card, 50)
                border.color: AppColors.alpha(AppColors.border, 20)
                ListView {
                    id: pairs
                    anchors.fill: parent
                    anchors.margins: 12
                    clip: true
                    spacing: 8
                    model: page.viewModel.translatorRows
                    onCountChanged: pairs.positionViewAtEnd()
                    delegate: Item {
                        id: line
                        required property var modelData
                        width: ListView.view.width
                        implicitHeight: line.modelData.user ? card.implicitHeight
                                                            : bubble.implicitHeight
                        Rectangle {
                            id: card
                            visible: line.modelData.user
                            width: parent.width
                            implicitHeight: cardRows.implicitHeight + 24
                            radius: 14
                            color: AppColors.alpha(AppColors.card, 60)
                            border.color: AppColors.alpha(AppColors.border, 20)
                            ColumnLayout {
                                id: cardRows
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 6
                                RowLayout {
                                    Layout.fillWidth: true
                                    AppText {
                                        Layout.preferredWidth: 28
                                        Layout.alignment: Qt.AlignTop
                                        text: line.modelData.flag
                                    }
                                    LinkifiedText {
                                        Layout.fillWidth: true
                                        text: line.modelData.text
                                        font.pixelSize: 14
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    visible: line.modelData.answer !== ""
                                    AppText {
                                        Layout.preferredWidth: 28
                                        Layout.alignment: Qt.AlignTop
                                        text: line.modelData.answerFlag
                                    }
                                    LinkifiedText {
                                        Layout.fillWidth: true
                                        text: line.modelData.answer
                                        font.pixelSize: 14
                                        font.italic: true
                                        opacity: 0.85
                                    }
                                }
                            }
                        }
                        Rectangle {
                            id: bubble
                            visible: !line.modelData.user
                            width: Math.min(parent.width * 0.75, bubbleText.implicitWidth + 24)
                            implicitHeight: bubbleText.implicitHeight + 20
                            radius: 14
                            color: AppColors.surface
                            LinkifiedText {
                                id: bubbleText
                                x: 12
                                y: 10
                                width: parent.width - 24
                                text: line.modelData.text
                                font.pixelSize: 14
                            }
                        }
                    }
                }
            }
        }

        // The translator's badge: the mode and the language pair.
        Rectangle {
            objectName: "translatorBadge"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            visible: page.translator
            implicitWidth: badgeRow.implicitWidth + 24
            implicitHeight: badgeRow.implicitHeight + 12
            radius: height / 2
            color: AppColors.alpha(AppColors.accent, 15)
            border.color: AppColors.alpha(AppColors.accent, 40)
            RowLayout {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 6
                AppText { text: "🌐" }
                AppText {
                    text: page.viewModel.translatorTitle
                    color: AppColors.accent
                    font.weight: Font.DemiBold
                }
                AppText { text: "·"; color: AppColors.textSecondary }
                AppText {
                    objectName: "translatorPair"
                    text: page.viewModel.pairText
                    color: AppColors.textSecondary
                }
            }
        }

        // No microphone: the text chat still works; a retry (or a new device) takes one up.
        RowLayout {
            objectName: "assistantMicMissing"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: page.session.micMissing || page.viewModel.chatOnly
            spacing: 8
            AppIcon {
                name: "mic_off"
                size: 20
                color: AppColors.error
            }
            AppText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.assistantMicMissing
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            Button {
                objectName: "assistantMicRetry"
                flat: true
                text: L10n.retry
                onClicked: page.viewModel.chatOnly ? page.session.startSession()
                                                   : page.session.retryMicrophone()
            }
        }

        AssistantInputBar {
            id: inputBar
            Layout.fillWidth: true
            visible: !page.translator && page.viewModel.inputBar !== null
            model: page.viewModel.inputBar
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            visible: page.viewModel.connected

            AssistantCallButton {
                objectName: "assistantSpeaker"
                Layout.fillWidth: true
                icon: page.session.speakerOn ? "volume_up" : "volume_off"
                label: page.session.speakerOn ? L10n.assistantSpeakerOn : L10n.assistantSpeaker
                fill: page.session.speakerOn ? AppColors.alpha(AppColors.accent, 20) : AppColors.card
                iconColor: page.session.speakerOn ? AppColors.accent : AppColors.textSecondary
                onTapped: page.session.toggleSpeaker()
            }

            Item {
                objectName: "assistantOrb"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88
                AssistantWave {
                    anchors.centerIn: parent
                    width: 200
                    height: 200
                    time: page.elapsed
                    speaking: page.session.aiSpeaking
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 56
                    height: 56
                    radius: 28
                    scale: page.viewModel.orbScaleAt(page.pulse, page.session.aiSpeaking)
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop {
                            position: 0
                            color: page.session.aiSpeaking ? "#22D3EE" : AppColors.card
                        }
                        GradientStop {
                            position: 1
                            color: page.session.aiSpeaking ? "#A855F7" : AppColors.card
                        }
                    }
                    border.width: 2
                    border.color: page.session.aiSpeaking ? Qt.rgba(1, 1, 1, 0.3)
                                                          : Qt.rgba(1, 1, 1, 0.1)
                    AppIconDisc {
                        anchors.fill: parent
                        anchors.margins: 2
                        inset: 6
                    }
                }
                TapHandler { onTapped: page.session.endSession() }
            }

            AssistantCallButton {
                objectName: "assistantMute"
                Layout.fillWidth: true
                icon: page.session.muted ? "mic_off" : "mic"
                label: page.session.muted ? L10n.assistantUnmute : L10n.permissionMicrophone
                fill: page.session.muted ? AppColors.alpha(AppColors.error, 20) : AppColors.card
                iconColor: page.session.muted ? AppColors.error : AppColors.textSecondary
                onTapped: page.session.toggleMute()
            }
        }
    }
}
