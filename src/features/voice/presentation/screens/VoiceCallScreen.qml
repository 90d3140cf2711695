pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Voice

// The room call: connecting, failure and call views, with video, screen share and the
// controls. Every rule lives in the controller and its view state; this file and the parts
// beside it lay them out.
Page {
    id: page
    objectName: "voiceCallScreen"

    property RoutePage routePage
    required property VoiceCallController viewModel
    readonly property CallViewState view: page.viewModel.view
    readonly property CallAudioController audio: page.viewModel.audio
    // The route is outside the shell: the window's shape decides (below its strip; the
    // title bar the shape brings does not count, or it would decide again).
    readonly property bool landscape: page.width > page.height - windowStrip.height

    background: Rectangle { color: AppColors.background }

    onLandscapeChanged: page.view.landscape = page.landscape
    Component.onCompleted: {
        page.view.landscape = page.landscape
        // Typing must not reach a field of the page underneath during the call.
        if (page.Window.activeFocusItem)
            page.Window.activeFocusItem.focus = false
    }
    // The keyboard starts on the call's first control (not the window's buttons), with the
    // ring when the call was opened from the keys.
    StackView.onActivated: {
        const first = KeyboardFocus.firstStopIn(page.landscape ? body : titleBar)
        if (first)
            KeyboardFocus.give(first, KeyboardFocus.keyboard)
        else
            page.forceActiveFocus()
    }
    function holds(scope, item) {
        for (let at = item; at; at = at.parent)
            if (at === scope)
                return true
        return false
    }

    Connections {
        target: page.viewModel
        function onNotice(text) {
            page.snack(text, 3000, false)
        }
        function onToast(text, durationMs, error) {
            page.snack(text, durationMs, error)
        }
        function onAddParticipantRequested() {
            userSearch.open()
        }
        function onLangPickerRequested() {
            languageSheet.open()
        }
        function onTimedNotice(text, durationMs, openSettings) {
            page.snack(text, durationMs, false)
            if (openSettings)
                settingsOffer.open()
        }
    }
    // Above the call controls, so a press meant for mic, camera or hang-up reaches them.
    function snack(text: string, durationMs: int, error: bool) {
        const shown = SnackBar.durationMs
        SnackBar.durationMs = durationMs
        SnackBar.show(page, text, error, controlsPanel)
        SnackBar.durationMs = shown
    }
    Connections {
        target: page.audio
        function onOutputsLoaded(entries) {
            outputSheet.entries = entries
            outputSheet.open()
        }
    }

    // The title bar, portrait only: first in the reading order.
    CallTitleBar {
        id: titleBar
        anchors.top: windowStrip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? implicitHeight : 0
        visible: !page.landscape
        viewModel: page.viewModel
    }

    Item {
        id: body
        objectName: "callBody"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // Back in landscape, where there is no title bar: first in the reading order (and the
        // Tab order), drawn over the call.
        ToolButton {
            objectName: "callLandscapeBack"
            visible: page.landscape && !page.view.shareFullscreen
            z: 2
            // At the corner where reading starts (the right one in Arabic).
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.leftMargin: 8
            anchors.topMargin: 8
            width: 36
            height: 36
            padding: 0
            background: Rectangle {
                radius: 18
                color: Qt.rgba(0, 0, 0, 0.45)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.3)
            }
            contentItem: AppIcon { name: "arrow_back"; size: 20; color: "white" }
            onClicked: page.viewModel.minimize()
        }

        Item {
            visible: page.viewModel.connecting
            anchors.fill: parent
            OutgoingCentre {
                viewModel: page.viewModel
                anchors.centerIn: parent
                status: page.viewModel.connectingStatus
                spinner: true
            }
        }
        Item {
            visible: !page.viewModel.connecting && page.viewModel.hasError
            anchors.fill: parent
            ColumnLayout {
                objectName: "callError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 480)
                spacing: 12
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error_outline"
                    size: 48
                    color: AppColors.error
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.voiceConnectionError
                    font.pixelSize: 18
                    font.bold: true
                }
                AppText {
                    objectName: "callErrorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    // The failure's own text: never markup.
                    textFormat: Text.PlainText
                    text: page.viewModel.errorText
                    font.pixelSize: 13
                    color: AppColors.textSecondary
                }
                FilledButton {
                    objectName: "callErrorClose"
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.voiceClose
                    onClicked: page.viewModel.closeAfterError()
                }
            }
        }
        ColumnLayout {
            visible: !page.viewModel.connecting && !page.viewModel.hasError
            anchors.fill: parent
            spacing: 0

            CallStatusHeader {
                Layout.fillWidth: true
                visible: !page.view.shareFullscreen
                viewModel: page.viewModel
            }

            CallLineSwitcher {
                Layout.fillWidth: true
                visible: page.view.lineChips.length > 1 && !page.view.shareFullscreen
                viewModel: page.viewModel
            }

            // Main area: the avatars, the video grid, a share beside the tiles, or a share
            // over everything.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                CallParticipantsView {
                    visible: !page.view.shareFullscreen && !page.view.shareActive && !page.view.hasAnyVideo
                    anchors.fill: parent
                    viewModel: page.viewModel
                    landscape: page.landscape
                }
                CallVideoGrid {
                    visible: !page.view.shareFullscreen && !page.view.shareActive && page.view.hasAnyVideo
                    anchors.fill: parent
                    view: page.view
                    landscape: page.landscape
                }
                CallShareSplit {
                    visible: !page.view.shareFullscreen && page.view.shareActive
                    anchors.fill: parent
                    view: page.view
                    landscape: page.landscape
                }
                CallShareFullscreen {
                    visible: page.view.shareFullscreen
                    anchors.fill: parent
                    viewModel: page.viewModel
                    callView: body
                }
            }

            CallControlsPanel {
                id: controlsPanel
                Layout.fillWidth: true
                visible: !page.view.shareFullscreen
                viewModel: page.viewModel
                landscape: page.landscape
                onEndCallChoiceRequested: endCallSheet.open()
            }
        }

        // Reconnecting.
        Rectangle {
            objectName: "callReconnecting"
            anchors.fill: parent
            visible: page.viewModel.reconnecting
            color: Qt.rgba(0, 0, 0, 0.54)
            Column {
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                AppText {
                    text: L10n.voiceReconnecting
                    color: "white"
                    font.pixelSize: 16
                }
            }
            MouseArea { anchors.fill: parent }
        }

        ShowControlsHandle {
            view: page.view
            controls: controlsPanel
            visible: page.view.controlsHidden && !page.view.shareFullscreen
                     && !page.viewModel.connecting && !page.viewModel.hasError
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
        }
    }

    AudioOutputSheet {
        id: outputSheet
        audio: page.audio
    }

    LanguagePickerSheet {
        id: languageSheet
        languages: page.viewModel.languages
    }

    EndCallSheet {
        id: endCallSheet
        viewModel: page.viewModel
    }

    ConfirmDialog {
        id: settingsOffer
        objectName: "cameraSettingsOffer"
        text: L10n.voiceCameraPermission
        confirmText: L10n.voiceOpenSettings
        destructive: false
        acceptName: "cameraSettingsOpen"
        onAccepted: page.view.openCameraSettings()
    }

    // The shown line's chat over the call view: a 320 px column at the right from 600 px up.
    RoomChatPanel {
        id: chatPanel
        visible: page.viewModel.chatOpen && page.viewModel.chat !== null
        // Made for typing: its field takes the keys as it opens; closing with the keyboard in
        // it gives the keyboard back to what opened it.
        property Item opener: null
        property bool openerRing: false
        onVisibleChanged: {
            const focused = page.Window.activeFocusItem
            if (chatPanel.visible) {
                chatPanel.opener = focused && page.holds(page, focused) ? focused : null
                chatPanel.openerRing = chatPanel.opener !== null && KeyboardFocus.shows(focused)
                chatPanel.takeKeys()
            } else if ((!focused || !focused.visible || page.holds(chatPanel, focused))
                       && chatPanel.opener && chatPanel.opener.visible) {
                KeyboardFocus.give(chatPanel.opener, chatPanel.openerRing)
            }
        }
        anchors.top: windowStrip.bottom
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: page.width >= 600 ? 320 : page.width
        z: 5
        controller: page.viewModel.chat
        onSend: (text) => page.viewModel.sendChatMessage(text)
        onRetry: (clientMsgId) => page.viewModel.retryChatMessage(clientMsgId)
        onClose: page.viewModel.toggleChat()
    }

    JoinRoomDialog {
        id: joinRoom
        prompts: page.viewModel.joinPrompts
        readonly property bool wanted: page.viewModel.joinPrompts !== null && page.viewModel.joinPrompts.joinOpen
        onWantedChanged: {
            if (joinRoom.wanted)
                joinRoom.open()
        }
    }
    GuestNameDialog {
        id: guestName
        prompts: page.viewModel.joinPrompts
        readonly property bool wanted: page.viewModel.joinPrompts !== null && page.viewModel.joinPrompts.guestOpen
        onWantedChanged: {
            if (guestName.wanted)
                guestName.open()
        }
    }
    UserSearchSheet {
        id: userSearch
        controller: page.viewModel
    }
    AiTwinOfferSheet {
        id: aiTwinOffer
        controller: page.viewModel
        readonly property bool wanted: page.viewModel.aiTwinOfferOpen
        onWantedChanged: {
            if (aiTwinOffer.wanted)
                aiTwinOffer.open()
        }
    }

    RecordingConsentDialog {
        controller: page.viewModel.consent
    }

    // Outside the shell the page carries the window strip itself: last in the Tab order, so a
    // keyboard whose control went with its layout (the full-screen share, the other window
    // shape) lands on the call's first control, not on the window's buttons.
    DesktopWindowChrome {
        id: windowStrip
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }
}
