pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.Messenger

// One video over the whole window on black, played from its local copy; a tap shows or hides
// the controls, which hide by themselves 3 s after playback starts or a control is used. The
// pointer moving over the page brings them back, and they stay while it rests on one of them.
Page {
    id: page
    objectName: "fullScreenVideoPlayer"

    property RoutePage routePage
    required property VideoPlayerViewModel viewModel

    focus: true
    background: Rectangle { color: "black" }

    function close() { if (page.routePage) page.routePage.close() }
    Keys.onEscapePressed: page.close()
    Keys.onSpacePressed: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()

    Connections {
        target: page.viewModel
        function onNotice(text, error) { SnackBar.show(page, text, error) }
        function onCloseRequested() { page.close() }
    }
    Component.onCompleted: {
        page.viewModel.attachPlayer(player)
        page.viewModel.start()
        page.forceActiveFocus()
    }
    // Unloaded before the video output goes (see the video note's circle player).
    Component.onDestruction: player.source = ""

    MediaPlayer {
        id: player
        source: page.viewModel.source
        videoOutput: output
        audioOutput: AudioOutput {}
        onSourceChanged: if (String(player.source).length > 0) player.play()
        onErrorOccurred: page.viewModel.playbackFailed()
    }

    TapHandler {
        onTapped: page.viewModel.toggleControls()
    }
    HoverHandler {
        id: pointer
        // Qt sends hover again at each frame under a still pointer: only a move counts.
        property point last
        onPointChanged: {
            const at = pointer.point.scenePosition
            if (!pointer.hovered || (at.x === pointer.last.x && at.y === pointer.last.y))
                return
            pointer.last = at
            page.viewModel.pointerMoved()
        }
    }
    readonly property bool controlHovered: backButton.hovered || saveButton.hovered
                                           || playPause.hovered || seekBar.hovered
    onControlHoveredChanged: page.viewModel.setControlHovered(page.controlHovered)

    VideoOutput {
        id: output
        objectName: "videoOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: String(page.viewModel.source).length === 0
    }

    ToolButton {
        id: backButton
        objectName: "videoBack"
        visible: page.viewModel.showControls
        x: 8
        y: 8
        onClicked: page.close()
        contentItem: AppIcon { name: "arrow_back"; size: 28; color: "white" }
    }
    ToolButton {
        id: saveButton
        objectName: "videoSave"
        visible: page.viewModel.showControls
        enabled: !page.viewModel.saving
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 8
        onClicked: page.viewModel.save()
        contentItem: AppIcon { name: "download"; size: 24; color: "white" }
    }
    RowLayout {
        objectName: "videoControls"
        visible: page.viewModel.showControls && String(page.viewModel.source).length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        ToolButton {
            id: playPause
            objectName: "videoPlayPause"
            onClicked: {
                player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
                page.viewModel.scheduleHideControls()
            }
            contentItem: AppIcon {
                name: player.playbackState === MediaPlayer.PlayingState ? "pause" : "play_arrow"
                size: 28
                color: "white"
            }
        }
        AppText {
            text: page.viewModel.formatDuration(page.viewModel.positionMs)
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 12
        }
        Slider {
            id: seekBar
            Layout.fillWidth: true
            from: 0
            to: 1
            value: page.viewModel.durationMs > 0 ? page.viewModel.positionMs / page.viewModel.durationMs : 0
            onMoved: {
                page.viewModel.seekTo(seekBar.value)
                page.viewModel.scheduleHideControls()
            }
        }
        AppText {
            text: page.viewModel.formatDuration(page.viewModel.durationMs)
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 12
        }
    }
}
