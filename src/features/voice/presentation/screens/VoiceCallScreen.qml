pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Voice

// The room call: connecting, failure and call views, with video, screen share and the
// controls. Every rule lives in the controller and its view state; this file lays them out.
Page {
    id: page
    objectName: "voiceCallScreen"

    property RoutePage routePage
    required property VoiceCallController viewModel
    readonly property CallViewState view: page.viewModel.view
    readonly property CallAudioController audio: page.viewModel.audio
    // The route is outside the shell: the window's shape decides.
    readonly property bool landscape: body.width > body.height
    readonly property color red: "#EF4444"
    readonly property color emerald: "#10B981"
    readonly property color green: "#22C55E"

    background: Rectangle { color: AppColors.background }

    onLandscapeChanged: page.view.landscape = page.landscape
    Component.onCompleted: {
        page.view.landscape = page.landscape
        // Typing must not reach a field of the page underneath during the call.
        if (page.Window.activeFocusItem)
            page.Window.activeFocusItem.focus = false
    }

    function flat(colour: color): bool {
        return colour === AppColors.card || colour.a < 0.9
    }
    function tint(colour: color, percent: real): color {
        return Qt.rgba(colour.r, colour.g, colour.b, percent / 100)
    }
    function recordLabel(): string {
        return page.view.recordLabel === 2 ? L10n.voiceWaiting
             : page.view.recordLabel === 1 ? L10n.voiceStop : L10n.voiceRecord
    }
    function showOutputs() {
        page.audio.loadOutputs()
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
    function snack(text: string, durationMs: int, error: bool) {
        const shown = SnackBar.durationMs
        SnackBar.durationMs = durationMs
        SnackBar.show(page, text, error)
        SnackBar.durationMs = shown
    }
    Connections {
        target: page.audio
        function onOutputsLoaded(entries) {
            outputSheet.entries = entries
            outputSheet.open()
        }
    }

    header: ColumnLayout {
        spacing: 0
        // Outside the shell the page carries the window strip itself.
        DesktopWindowChrome {
            Layout.fillWidth: true
        }
        // The title bar, portrait only.
        Rectangle {
            objectName: "callTitleBar"
            Layout.fillWidth: true
            visible: !page.landscape
            implicitHeight: 56
            color: AppColors.background
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 4
                ToolButton {
                    objectName: "callBack"
                    contentItem: AppIcon { name: "arrow_back" }
                    onClicked: page.viewModel.minimize()
                }
                AppText {
                    objectName: "callTitle"
                    Layout.fillWidth: true
                    text: page.view.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    objectName: "callAiBadge"
                    visible: page.viewModel.aiTwinActive
                    implicitWidth: aiRow.implicitWidth + 12
                    implicitHeight: 22
                    radius: 6
                    color: page.tint(AppColors.primary, 25)
                    Row {
                        id: aiRow
                        anchors.centerIn: parent
                        spacing: 4
                        AppIcon { name: "smart_toy"; size: 14; color: "white" }
                        AppText { text: "AI"; color: "white"; font.pixelSize: 11; font.bold: true }
                    }
                }
                ToolButton {
                    objectName: "callCopyLink"
                    visible: page.viewModel.roomName.length > 0
                    contentItem: AppIcon { name: "link" }
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.voiceCopyLink
                    onClicked: page.viewModel.copyRoomLink()
                }
                ToolButton {
                    objectName: "callAddParticipant"
                    contentItem: AppIcon { name: "person_add" }
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.voiceAddParticipant
                    onClicked: page.viewModel.addParticipant()
                }
            }
        }
    }

    Item {
        id: body
        objectName: "callBody"
        anchors.fill: parent

        Item {
            visible: page.viewModel.connecting
            anchors.fill: parent
            OutgoingCentre {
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

            // Status header.
            Rectangle {
                objectName: "callStatusHeader"
                Layout.fillWidth: true
                visible: !page.view.shareFullscreen
                implicitHeight: 40
                color: AppColors.card
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Rectangle {
                        objectName: "callStatusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: page.view.headerDot
                    }
                    AppText {
                        objectName: "callStatus"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.viewModel.calling ? L10n.voiceCalling : L10n.voiceCallActive
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                    StatusPill {
                        objectName: "callRecBadge"
                        visible: page.view.redBadge
                        tone: page.red
                        text: page.view.redBadgeWaiting ? L10n.voiceWaitingUpper : "REC"
                    }
                    StatusPill {
                        objectName: "callTranscriptionBadge"
                        visible: page.view.emeraldBadge
                        tone: page.emerald
                        text: page.view.emeraldBadgeWaiting ? L10n.voiceWaitingUpper : "REC"
                    }
                }
            }

            // Line switcher.
            Rectangle {
                objectName: "callLines"
                Layout.fillWidth: true
                visible: page.view.lineChips.length > 1 && !page.view.shareFullscreen
                implicitHeight: 52
                color: AppColors.card
                ListView {
                    anchors.fill: parent
                    anchors.margins: 8
                    orientation: ListView.Horizontal
                    spacing: 8
                    model: page.view.lineChips
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        objectName: "callLine_" + chip.modelData.roomName
                        height: 36
                        width: chipRow.implicitWidth + 24
                        radius: 20
                        color: chip.modelData.active ? page.tint(AppColors.primary, 15) : AppColors.surface
                        border.width: chip.modelData.active ? 1.5 : 1
                        border.color: chip.modelData.active ? AppColors.primary : page.tint(AppColors.textSecondary, 30)
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8
                                height: 8
                                radius: 4
                                color: chip.modelData.active ? page.green : "#F97316"
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: chip.modelData.active ? Font.DemiBold : Font.Normal
                                color: chip.modelData.active ? AppColors.primary : AppColors.textSecondary
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !chip.modelData.active
                                text: L10n.voiceOnHold
                                font.pixelSize: 11
                                color: page.tint(AppColors.textSecondary, 60)
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: if (!chip.modelData.active) page.viewModel.switchLine(chip.modelData.roomName)
                        }
                    }
                }
            }

            // Main area.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Item {
                    visible: !page.view.shareFullscreen && !page.view.shareActive && !page.view.hasAnyVideo
                    anchors.fill: parent
                    objectName: "callParticipants"
                    OutgoingCentre {
                        anchors.centerIn: parent
                        visible: page.view.nobodyHere && page.viewModel.calling
                        status: L10n.voiceCalling
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: page.view.nobodyHere && !page.viewModel.calling
                        spacing: 12
                        AppIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "person"
                            size: 64
                            color: AppColors.textSecondary
                        }
                        AppText {
                            objectName: "callWaiting"
                            text: L10n.voiceWaitingParticipants
                            font.pixelSize: 16
                            color: AppColors.textSecondary
                        }
                    }
                    Flickable {
                        anchors.fill: parent
                        visible: !page.view.nobodyHere
                        contentHeight: Math.max(height, wrap.implicitHeight + 32)
                        clip: true
                        Flow {
                            id: wrap
                            anchors.verticalCenter: parent.verticalCenter
                            x: Math.max(0, (parent.width - wrap.implicitWidth) / 2)
                            width: Math.min(parent.width - 16, wrapWidth)
                            readonly property real tile: page.view.avatarRadius * 2 + 24
                            readonly property real wrapWidth: Math.max(tile, page.view.participants.length * (tile + spacing))
                            spacing: page.landscape ? 16 : 24
                            Repeater {
                                model: page.view.participants
                                delegate: Column {
                                    id: person
                                    required property var modelData
                                    objectName: "callParticipant_" + (person.modelData.isLocal ? "me" : person.modelData.identity)
                                    width: wrap.tile
                                    spacing: 8
                                    Item {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: ring.implicitWidth
                                        height: ring.implicitHeight
                                        PulsingAvatar {
                                            id: ring
                                            color: person.modelData.isRecorder ? page.red
                                                 : person.modelData.isAI ? AppColors.primary
                                                 : AppColors.rainbowColorFor(person.modelData.identity)
                                            isSpeaking: person.modelData.speaking
                                            CallAvatar {
                                                width: page.view.avatarRadius * 2
                                                height: width
                                                name: person.modelData.name
                                                picture: person.modelData.avatar
                                                isAI: person.modelData.isAI
                                                isRecorder: person.modelData.isRecorder
                                                glyph: page.view.avatarGlyph
                                            }
                                        }
                                        Rectangle {
                                            visible: !person.modelData.isRecorder
                                            x: ring.width / 2 + page.view.avatarRadius * 0.7 - 10
                                            y: ring.height / 2 + page.view.avatarRadius * 0.7 - 10
                                            width: 22
                                            height: 22
                                            radius: 11
                                            color: person.modelData.micOn ? page.green : AppColors.surface
                                            border.width: 2
                                            border.color: AppColors.background
                                            AppIcon {
                                                anchors.centerIn: parent
                                                name: person.modelData.micOn ? "mic" : "mic_off"
                                                size: 12
                                                color: person.modelData.micOn ? "white" : AppColors.textSecondary
                                            }
                                        }
                                    }
                                    AppText {
                                        width: parent.width
                                        horizontalAlignment: Text.AlignHCenter
                                        text: person.modelData.isLocal ? L10n.chatYou : person.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: person.modelData.isRecorder ? page.red : AppColors.textPrimary
                                    }
                                }
                            }
                        }
                    }
                }
                Item {
                    visible: !page.view.shareFullscreen && !page.view.shareActive && page.view.hasAnyVideo
                    anchors.fill: parent
                    objectName: "callVideoGrid"
                    Rectangle {
                        anchors.fill: parent
                        visible: page.view.tileCount === 0
                        color: Qt.rgba(0, 0, 0, 0.87)
                        Column {
                            anchors.centerIn: parent
                            spacing: 12
                            AppIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "videocam_off"
                                size: 64
                                color: Qt.rgba(1, 1, 1, 0.54)
                            }
                            AppText {
                                text: L10n.voiceVideoUnavailable
                                font.pixelSize: 16
                                color: Qt.rgba(1, 1, 1, 0.54)
                            }
                        }
                    }
                    GridView {
                        id: grid
                        anchors.fill: parent
                        anchors.margins: 4
                        visible: page.view.tileCount > 0
                        clip: true
                        model: page.view.tiles
                        cellWidth: Math.floor(width / page.view.gridColumns)
                        cellHeight: page.landscape ? cellWidth * 3 / 4 : cellWidth * 4 / 3
                        delegate: Item {
                            id: cell
                            required property string name
                            required property string identity
                            required property string trackSid
                            required property bool hasTrack
                            required property bool micOn
                            required property bool isLocal
                            required property bool isAI
                            required property bool isRecorder
                            required property bool isSpeaking
                            width: grid.cellWidth
                            height: grid.cellHeight
                            VideoTile {
                                anchors.fill: parent
                                anchors.margins: 2
                                name: cell.name
                                identity: cell.identity
                                trackSid: cell.trackSid
                                hasTrack: cell.hasTrack
                                micOn: cell.micOn
                                isLocal: cell.isLocal
                                isAI: cell.isAI
                                isRecorder: cell.isRecorder
                                isSpeaking: cell.isSpeaking
                            }
                        }
                    }
                }
                GridLayout {
                    visible: !page.view.shareFullscreen && page.view.shareActive
                    anchors.fill: parent
                    objectName: "callShareSplit"
                    columns: page.landscape ? 2 : 1
                    rowSpacing: 0
                    columnSpacing: 0
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        color: "black"
                        clip: true
                        TrackVideo {
                            anchors.fill: parent
                            trackSid: page.view.shareTrackSid
                            fillMode: VideoOutput.PreserveAspectFit
                        }
                        ShareOwnerLabel { x: 8; y: 8 }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 8
                            width: 32
                            height: 32
                            radius: 8
                            color: Qt.rgba(0, 0, 0, 0.38)
                            AppIcon { anchors.centerIn: parent; name: "fullscreen"; size: 20; color: Qt.rgba(1, 1, 1, 0.7) }
                        }
                        MouseArea {
                            objectName: "callShareView"
                            anchors.fill: parent
                            onClicked: page.view.enterShareFullscreen()
                        }
                    }
                    ParticipantStrip {
                        Layout.preferredWidth: page.landscape ? 100 : -1
                        Layout.preferredHeight: page.landscape ? -1 : 110
                        Layout.fillWidth: !page.landscape
                        Layout.fillHeight: page.landscape
                        orientation: page.landscape ? ListView.Vertical : ListView.Horizontal
                    }
                }
                Rectangle {
                    visible: page.view.shareFullscreen
                    anchors.fill: parent
                    objectName: "callShareFullscreen"
                    // Each full screen starts unzoomed.
                    onVisibleChanged: if (visible) { zoomed.scale = 1; zoomed.x = 0; zoomed.y = 0 }
                    color: "black"
                    clip: true
                    Item {
                        id: zoomArea
                        anchors.fill: parent
                        Item {
                            id: zoomed
                            width: zoomArea.width
                            height: zoomArea.height
                            // Pan and zoom from 1 to 5; a new full screen starts at 1.
                            TrackVideo {
                                anchors.fill: parent
                                trackSid: page.view.shareTrackSid
                                fillMode: VideoOutput.PreserveAspectFit
                            }
                            function clampPan() {
                                const maxX = (zoomed.scale - 1) * zoomArea.width / 2
                                const maxY = (zoomed.scale - 1) * zoomArea.height / 2
                                zoomed.x = Math.max(-maxX, Math.min(maxX, zoomed.x))
                                zoomed.y = Math.max(-maxY, Math.min(maxY, zoomed.y))
                            }
                            onScaleChanged: zoomed.clampPan()
                        }
                        PinchHandler {
                            target: zoomed
                            minimumScale: 1
                            maximumScale: 5
                            minimumRotation: 0
                            maximumRotation: 0
                        }
                        DragHandler {
                            target: zoomed
                            enabled: zoomed.scale > 1
                            onActiveChanged: if (!active) zoomed.clampPan()
                        }
                        WheelHandler {
                            acceptedModifiers: Qt.ControlModifier
                            onWheel: (event) => {
                                const factor = event.angleDelta.y > 0 ? 1.1 : 1 / 1.1
                                zoomed.scale = Math.max(1, Math.min(5, zoomed.scale * factor))
                            }
                        }
                    }
                    ShareOwnerLabel { x: 8; y: 8 }
                    Rectangle {
                        objectName: "callShareExit"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 8
                        width: 40
                        height: 40
                        radius: 8
                        color: Qt.rgba(0, 0, 0, 0.54)
                        AppIcon { anchors.centerIn: parent; name: "fullscreen_exit"; size: 24; color: "white" }
                        MouseArea { anchors.fill: parent; onClicked: page.view.exitShareFullscreen() }
                    }
                    ShowControlsHandle {
                        visible: page.view.controlsHidden
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 12
                    }
                    Rectangle {
                        objectName: "callShareControls"
                        visible: !page.view.controlsHidden
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: shareRow.implicitHeight + 16
                        gradient: Gradient {
                            GradientStop { position: 0; color: "transparent" }
                            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
                        }
                        CompactRow {
                            id: shareRow
                            hangUpName: "callShareHangUp"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 8
                        }
                        PointHandler {
                            onActiveChanged: if (active) page.view.touchControls()
                        }
                        SwipeWatcher { grabber: false }
                    }
                }
            }

            ControlsPanel {
                Layout.fillWidth: true
                visible: !page.view.shareFullscreen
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

        // Back in landscape, where there is no title bar.
        Rectangle {
            objectName: "callLandscapeBack"
            visible: page.landscape && !page.view.shareFullscreen
            x: 8
            y: 8
            width: 36
            height: 36
            radius: 18
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.3)
            AppIcon { anchors.centerIn: parent; name: "arrow_back"; size: 20; color: "white" }
            MouseArea { anchors.fill: parent; onClicked: page.viewModel.minimize() }
        }

        ShowControlsHandle {
            visible: page.view.controlsHidden && !page.view.shareFullscreen
                     && !page.viewModel.connecting && !page.viewModel.hasError
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
        }
    }

    component ShowControlsHandle: Rectangle {
        objectName: "callShowControls"
        width: 72
        height: 36
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.55)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.24)
        AppIcon { anchors.centerIn: parent; name: "keyboard_arrow_up"; color: "white" }
        MouseArea { anchors.fill: parent; onClicked: page.view.showControls() }
    }

    // A participant's circle with a letter, a picture or the bot's own look.
    component CallAvatar: Rectangle {
        id: avatar
        property string name
        property string picture
        property bool isAI: false
        property bool isRecorder: false
        property int glyph: 32
        property color plain: AppColors.surface
        radius: width / 2
        color: avatar.isRecorder ? page.tint(page.red, 15) : avatar.isAI ? AppColors.primary : avatar.plain
        AppText {
            anchors.centerIn: parent
            visible: !avatar.isAI && !avatar.isRecorder && !image.ready
            text: avatar.name.length > 0 ? avatar.name.charAt(0).toUpperCase() : "?"
            textFormat: Text.PlainText
            font.pixelSize: avatar.glyph
            font.bold: true
        }
        AppIcon {
            anchors.centerIn: parent
            visible: avatar.isAI || avatar.isRecorder
            name: avatar.isRecorder ? "fiber_manual_record" : "smart_toy"
            size: avatar.glyph
            color: avatar.isRecorder ? page.red : "black"
        }
        CircleImage {
            id: image
            anchors.fill: parent
            source: avatar.isAI || avatar.isRecorder ? "" : avatar.picture
        }
    }

    component OutgoingCentre: Column {
        id: centre
        property string status
        property bool spinner: false
        readonly property string name: page.viewModel.outgoingName
        spacing: 20
        PulsingAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            color: AppColors.rainbowColorFor(page.viewModel.routeRoom.length > 0 ? page.viewModel.routeRoom
                                             : centre.name.length > 0 ? centre.name : "caller")
            CallAvatar {
                width: 96
                height: 96
                name: centre.name
                picture: page.viewModel.outgoingAvatar
                glyph: 40
                plain: page.tint(AppColors.primary, 15)
            }
        }
        AppText {
            objectName: "callCallee"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: centre.name.length > 0
            text: centre.name
            textFormat: Text.PlainText
            font.pixelSize: 24
            font.bold: true
        }
        AppText {
            objectName: "callConnectingStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            text: centre.status
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: AppColors.textSecondary
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: centre.spinner
            running: centre.spinner
            implicitWidth: 24
            implicitHeight: 24
        }
    }

    component StatusPill: Rectangle {
        id: pill
        property color tone
        property string text
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        implicitWidth: pillRow.implicitWidth + 12
        implicitHeight: 20
        radius: 6
        color: page.tint(pill.tone, 15)
        border.width: 1
        border.color: page.tint(pill.tone, 30)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: pill.tone }
            AppText { text: pill.text; color: pill.tone; font.pixelSize: 11; font.bold: true }
        }
    }

    // A tile's video: fed by the track the sid names. A track feeds one sink, and the grid,
    // the strip and both share views each have an output for it: only a shown one takes it.
    // A window drawn without a graphics API shows no VideoOutput: its pictures are painted.
    component TrackVideo: Item {
        id: video
        property string trackSid
        property bool mirrored: false
        property int fillMode: VideoOutput.PreserveAspectFit
        readonly property bool software: GraphicsInfo.api === GraphicsInfo.Software
        function attach() {
            if (video.visible)
                page.view.attachVideo(video.trackSid, video.software ? painted.videoSink : output.videoSink)
        }
        transform: Scale { origin.x: video.width / 2; xScale: video.mirrored ? -1 : 1 }
        onTrackSidChanged: video.attach()
        onVisibleChanged: video.attach()
        onSoftwareChanged: video.attach()
        Component.onCompleted: video.attach()
        VideoOutput {
            id: output
            anchors.fill: parent
            visible: !video.software
            fillMode: video.fillMode
        }
        VideoFrameItem {
            id: painted
            anchors.fill: parent
            visible: video.software
            crop: video.fillMode === VideoOutput.PreserveAspectCrop
        }
    }

    component VideoTile: Rectangle {
        id: frame
        property string name
        property string identity
        property string trackSid
        property bool hasTrack
        property bool micOn
        property bool isLocal
        property bool isAI
        property bool isRecorder
        property bool isSpeaking
        readonly property color accent: frame.isRecorder ? page.red
            : frame.isAI ? AppColors.primary
            : AppColors.rainbowColorFor(frame.identity.length > 0 ? frame.identity : frame.name)
        readonly property bool border_: frame.isSpeaking && frame.hasTrack
        objectName: "callTile_" + (frame.isLocal ? "me" : frame.identity)
        radius: 12
        color: AppColors.surface
        clip: true
        border.width: frame.border_ ? 3 : 0
        border.color: frame.accent
        Behavior on border.width { NumberAnimation { duration: 300 } }

        TrackVideo {
            anchors.fill: parent
            anchors.margins: frame.border.width
            visible: frame.hasTrack
            trackSid: frame.hasTrack ? frame.trackSid : ""
            fillMode: VideoOutput.PreserveAspectCrop
            mirrored: frame.isLocal && page.view.frontCamera
        }
        PulsingAvatar {
            anchors.centerIn: parent
            visible: !frame.hasTrack
            color: frame.accent
            isSpeaking: frame.isSpeaking
            CallAvatar {
                width: (page.view.smallTileAvatars ? 28 : 40) * 2
                height: width
                name: frame.name
                isAI: frame.isAI
                isRecorder: frame.isRecorder
                plain: AppColors.card
                glyph: page.view.smallTileAvatars ? (frame.isAI ? 24 : 22) : (frame.isAI ? 36 : 32)
            }
        }
        Row {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 6
            width: parent.width - 12
            spacing: 4
            Rectangle {
                width: Math.min(label.implicitWidth + 12, parent.width - (micBox.visible ? 28 : 0))
                height: 22
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.54)
                AppText {
                    id: label
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    verticalAlignment: Text.AlignVCenter
                    text: frame.name + (frame.isLocal ? " (вы)" : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }
            Rectangle {
                id: micBox
                visible: !frame.micOn
                width: 22
                height: 22
                radius: 6
                color: Qt.rgba(0.94, 0.27, 0.27, 0.7)
                AppIcon { anchors.centerIn: parent; name: "mic_off"; size: 14; color: "white" }
            }
        }
        Rectangle {
            visible: frame.isRecorder
            x: 6
            y: 6
            width: recRow.implicitWidth + 10
            height: 18
            radius: 4
            color: page.red
            Row {
                id: recRow
                anchors.centerIn: parent
                spacing: 4
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: "white" }
                AppText { text: "REC"; color: "white"; font.pixelSize: 10; font.bold: true }
            }
        }
        Rectangle {
            visible: frame.isLocal && frame.hasTrack
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 6
            width: 28
            height: 28
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.38)
            AppIcon { anchors.centerIn: parent; name: "flip_camera_ios"; size: 16; color: Qt.rgba(1, 1, 1, 0.7) }
        }
        MouseArea {
            anchors.fill: parent
            enabled: frame.isLocal
            onClicked: page.view.flipCamera()
        }
    }

    // The small tiles beside a share.
    component ParticipantStrip: ListView {
        id: strip
        clip: true
        spacing: 0
        leftMargin: 4
        rightMargin: 4
        topMargin: 4
        bottomMargin: 4
        model: page.view.tiles
        delegate: Item {
            id: small
            required property string name
            required property string identity
            required property string trackSid
            required property bool hasTrack
            required property bool isLocal
            required property bool isAI
            required property bool isSpeaking
            width: strip.orientation === ListView.Horizontal ? 96 : strip.width - 8
            height: strip.orientation === ListView.Horizontal ? strip.height - 8 : 96
            Rectangle {
                anchors.fill: parent
                anchors.margins: 3
                radius: 10
                color: AppColors.surface
                clip: true
                TrackVideo {
                    anchors.fill: parent
                    visible: small.hasTrack
                    trackSid: small.hasTrack ? small.trackSid : ""
                    fillMode: VideoOutput.PreserveAspectCrop
                    mirrored: small.isLocal && page.view.frontCamera
                }
                PulsingAvatar {
                    anchors.centerIn: parent
                    visible: !small.hasTrack
                    color: small.isAI ? AppColors.primary
                         : AppColors.rainbowColorFor(small.identity.length > 0 ? small.identity : small.name)
                    isSpeaking: small.isSpeaking
                    CallAvatar {
                        width: 40
                        height: 40
                        name: small.name
                        plain: AppColors.card
                        glyph: 16
                    }
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 2
                    height: 16
                    radius: 4
                    color: Qt.rgba(0, 0, 0, 0.54)
                    AppText {
                        anchors.fill: parent
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: small.isLocal ? L10n.chatYou : small.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "white"
                        font.pixelSize: 10
                    }
                }
            }
        }
    }

    component ShareOwnerLabel: Rectangle {
        width: ownerRow.implicitWidth + 16
        height: 28
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.54)
        Row {
            id: ownerRow
            anchors.centerIn: parent
            spacing: 6
            AppIcon { name: "screen_share"; size: 16; color: "white" }
            AppText {
                text: page.view.shareOwner + " — экран"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }

    // Reports a vertical swipe's downward release speed.
    component SwipeWatcher: DragHandler {
        id: swipe
        property bool grabber: false
        property real speed: 0
        target: null
        xAxis.enabled: false
        onCentroidChanged: if (swipe.active) swipe.speed = swipe.centroid.velocity.y
        onActiveChanged: if (!swipe.active) page.view.swipeControls(swipe.speed, swipe.grabber)
    }

    // The buttons, with what they show and do.
    component OutputButton: CallControlButton {
        icon: page.audio.outputIcon
        label: page.audio.outputLabel.length > 0 ? page.audio.outputLabel : L10n.voiceAudio
        color: page.audio.output === "earpiece" ? AppColors.card : page.tint(AppColors.primary, 20)
        flat: page.flat(color)
        onTapped: page.showOutputs()
    }
    component ChatButton: CallControlButton {
        icon: page.viewModel.chatUnread < 1 ? "chat_bubble_outline" : "mark_unread_chat_alt"
        label: L10n.voiceChat
        color: page.viewModel.chatOpen ? page.tint(AppColors.primary, 20) : AppColors.card
        iconColor: page.viewModel.chatUnread >= 1 ? AppColors.primary : "transparent"
        flat: page.flat(color)
        onTapped: page.viewModel.toggleChat()
    }
    component RecordButton: CallControlButton {
        objectName: "callRecord"
        icon: page.view.recordStop ? "stop_circle" : "fiber_manual_record"
        label: page.recordLabel()
        color: page.view.recordStop ? page.tint(page.red, 20) : AppColors.card
        iconColor: page.view.recordStop ? page.red : "transparent"
        flat: page.flat(color)
        active: page.view.recordEnabled
        onTapped: page.viewModel.toggleRecording()
    }
    component TranslationButton: CallControlButton {
        objectName: "callTranslation"
        icon: "translate"
        label: page.viewModel.translationOn && page.viewModel.listeningLanguage.length > 0
               ? page.viewModel.listeningLanguage.toUpperCase() : L10n.voiceTranslation
        color: page.viewModel.translationOn ? page.tint(AppColors.primary, 20) : AppColors.card
        iconColor: page.viewModel.translationOn ? AppColors.primary : "transparent"
        flat: page.flat(color)
        onTapped: page.viewModel.showLangPicker()
    }
    component FlipButton: CallControlButton {
        visible: page.view.cameraOn
        icon: "flip_camera_ios"
        label: L10n.voiceFlipCamera
        flat: true
        onTapped: page.view.flipCamera()
    }
    component MicButton: CallControlButton {
        objectName: "callMute"
        icon: page.viewModel.muted ? "mic_off" : "mic"
        label: page.viewModel.muted ? L10n.voiceUnmute : L10n.permissionMicrophone
        color: page.viewModel.muted ? AppColors.error : AppColors.card
        flat: page.flat(color)
        active: !page.viewModel.assistantActive
        onTapped: page.viewModel.toggleMute()
    }
    component AssistantButton: CallControlButton {
        objectName: "callAssistant"
        icon: "smart_toy"
        label: page.viewModel.assistantActive ? L10n.voiceStop : L10n.voiceAssistantLabel
        color: page.viewModel.assistantActive ? AppColors.primary : AppColors.card
        flat: page.flat(color)
        onTapped: page.viewModel.assistantActive ? page.viewModel.stopAssistant() : page.viewModel.startAssistant()
    }
    component CameraButton: CallControlButton {
        objectName: "callCamera"
        icon: page.view.cameraOn ? "videocam" : "videocam_off"
        label: page.view.cameraOn ? L10n.voiceCameraOn : L10n.chatCamera
        color: page.view.cameraOn ? page.tint(AppColors.primary, 20) : AppColors.card
        flat: page.flat(color)
        onTapped: page.view.toggleCamera()
    }

    component CompactRow: Flickable {
        id: compactRow
        property string hangUpName: "callHangUpCompact"
        implicitHeight: 44
        contentWidth: compactButtons.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: compactButtons
            x: Math.max(0, (compactRow.width - compactButtons.implicitWidth) / 2)
            leftPadding: 4
            rightPadding: 4
            spacing: 12
            RecordButton { compact: true }
            TranslationButton { objectName: "callTranslationCompact"; compact: true }
            OutputButton { compact: true }
            FlipButton { compact: true }
            ChatButton { objectName: "callChatCompact"; compact: true }
            MicButton { compact: true }
            AssistantButton { objectName: "callAssistantCompact"; compact: true }
            CameraButton { compact: true }
            CallControlButton {
                objectName: compactRow.hangUpName
                compact: true
                icon: "call_end"
                color: AppColors.error
                flat: page.flat(color)
                onTapped: page.viewModel.hangUp()
            }
        }
    }

    component ControlsPanel: Item {
        id: panel
        objectName: "callControls"
        clip: true
        implicitHeight: page.view.controlsHidden ? 8 : panelColumn.implicitHeight + (page.landscape ? 4 : 16)
        Behavior on implicitHeight { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }

        PointHandler {
            onActiveChanged: if (active) page.view.touchControls()
        }
        SwipeWatcher { grabber: false }

        ColumnLayout {
            id: panelColumn
            visible: !page.view.controlsHidden
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 0

            // Grabber.
            Item {
                objectName: "callGrabber"
                Layout.fillWidth: true
                implicitHeight: 29
                Rectangle {
                    anchors.centerIn: parent
                    width: 56
                    height: 5
                    radius: 2.5
                    color: Qt.rgba(1, 1, 1, 0.35)
                }
                TapHandler { onTapped: page.view.touchControls() }
                SwipeWatcher { grabber: true }
            }

            Flickable {
                id: secondaryScroll
                visible: !page.landscape
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                implicitHeight: secondaryRow.implicitHeight
                contentWidth: secondaryRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: secondaryRow
                    x: Math.max(0, (secondaryScroll.width - secondaryRow.implicitWidth) / 2)
                    spacing: 16
                    OutputButton { objectName: "callOutput" }
                    ChatButton { objectName: "callChat" }
                    RecordButton {}
                    TranslationButton { marked: page.viewModel.translationActive }
                    FlipButton {}
                }
            }

            Rectangle {
                objectName: "assistantStatus"
                visible: page.viewModel.assistantActive
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                implicitWidth: assistantRow.implicitWidth + 24
                implicitHeight: 32
                radius: 20
                color: page.tint(AppColors.primary, 15)
                border.color: page.tint(AppColors.primary, 40)
                Row {
                    id: assistantRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: "smart_toy"; size: 16; color: AppColors.primary }
                    AppText {
                        text: page.viewModel.assistantSpeaking ? L10n.voiceAssistantSpeakingStatus
                                                                : L10n.voiceAssistantListeningStatus
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: AppColors.primary
                    }
                }
            }

            RowLayout {
                visible: !page.landscape
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                Item { Layout.fillWidth: true }
                MicButton {}
                Item { Layout.fillWidth: true }
                AssistantButton {}
                Item { Layout.fillWidth: true }
                CameraButton {}
                Item { Layout.fillWidth: true }
            }

            CallControlButton {
                objectName: "callHangUp"
                visible: !page.landscape
                Layout.alignment: Qt.AlignHCenter
                large: true
                icon: "call_end"
                label: L10n.voiceEndCall
                color: AppColors.error
                flat: page.flat(color)
                onTapped: page.viewModel.hangUp()
                onLongPressed: if (page.viewModel.lines.length > 1) endCallSheet.open()
            }

            CompactRow {
                visible: page.landscape
                Layout.fillWidth: true
            }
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

    AppBottomSheet {
        id: endCallSheet
        objectName: "endCallSheet"
        contentItem: Item {
            implicitHeight: endCallSheetColumn.implicitHeight + 52
            ColumnLayout {
                id: endCallSheetColumn
                x: 24
                y: 28
                width: parent.width - 48
                spacing: 4
                ItemDelegate {
                    objectName: "endThisCall"
                    Layout.fillWidth: true
                    contentItem: RowLayout {
                        spacing: 12
                        AppIcon { name: "call_end"; color: AppColors.error }
                        AppText { Layout.fillWidth: true; text: L10n.voiceEndThisCall }
                    }
                    onClicked: {
                        endCallSheet.close()
                        page.viewModel.hangUp()
                    }
                }
                ItemDelegate {
                    objectName: "endAllCalls"
                    Layout.fillWidth: true
                    contentItem: RowLayout {
                        spacing: 12
                        AppIcon { name: "call_end"; color: AppColors.error }
                        AppText {
                            Layout.fillWidth: true
                            text: L10n.voiceEndAllCalls
                            color: AppColors.error
                            font.weight: Font.DemiBold
                        }
                    }
                    onClicked: {
                        endCallSheet.close()
                        page.viewModel.hangUpAll()
                    }
                }
            }
        }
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
        visible: page.viewModel.chatOpen && page.viewModel.chat !== null
        anchors.top: parent.top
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
}
