pragma ComponentBehavior: Bound

import QtQuick
import QtMultimedia
import Qt5Compat.GraphicalEffects
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// A video note: a circle with a ring showing how much was played; the thumbnail (or the
// background) with a play badge until tapped, then the clip cut to the circle.
Item {
    id: root

    property VideoNoteCirclePlayer player: null
    property real size: 200
    // Off while the message list selects: the tap is the selection's then.
    property bool interactive: true

    onPlayerChanged: if (root.player) root.player.attachPlayer(media)
    Component.onCompleted: if (root.player) root.player.attachPlayer(media)
    // Unloaded before the video output goes: the media back end relinks a running pipeline
    // when its output is destroyed, which corrupts memory. Leaving a room or closing the
    // window while a note plays did that.
    Component.onDestruction: media.source = ""

    implicitWidth: root.size + 6
    implicitHeight: root.size + 6

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: AppColors.border
    }
    ProgressRing {
        anchors.fill: parent
        lineWidth: 3
        color: AppColors.accent
        value: root.player ? root.player.progress : 0
    }

    Item {
        id: face
        anchors.centerIn: parent
        width: root.size
        height: root.size

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: AppColors.background
        }
        Item {
            id: content
            anchors.fill: parent
            visible: false
            Image {
                anchors.fill: parent
                visible: !(root.player && root.player.initialized)
                source: root.player ? root.player.thumbnailUrl : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            VideoOutput {
                id: output
                anchors.fill: parent
                visible: !!root.player && root.player.initialized
                fillMode: VideoOutput.PreserveAspectCrop
            }
        }
        Rectangle {
            id: mask
            anchors.fill: parent
            radius: width / 2
            visible: false
        }
        OpacityMask {
            anchors.fill: parent
            source: content
            maskSource: mask
        }
        Spinner {
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: !!root.player && root.player.loading
        }
        Rectangle {
            objectName: "videoNotePlayBadge"
            anchors.centerIn: parent
            visible: !(root.player && (root.player.playing || root.player.loading))
            width: 48
            height: 48
            radius: 24
            color: Qt.rgba(0, 0, 0, 0.55)
            AppIcon {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 30
                color: "white"
            }
        }
    }

    MediaPlayer {
        id: media
        source: root.player ? root.player.source : ""
        videoOutput: output
        audioOutput: AudioOutput { volume: 1.0 }
        loops: 1
        onMediaStatusChanged: if (media.mediaStatus === MediaPlayer.EndOfMedia && root.player) root.player.finished()
        onErrorOccurred: if (root.player) root.player.playbackFailed()
    }
    Connections {
        target: root.player
        function onChanged() {
            if (!root.player || String(root.player.source).length === 0)
                media.stop()
            else if (root.player.playing && media.playbackState !== MediaPlayer.PlayingState)
                media.play()
            else if (!root.player.playing && media.playbackState === MediaPlayer.PlayingState)
                media.pause()
        }
    }

    TapHandler {
        enabled: root.interactive
        onTapped: if (root.player) root.player.toggle()
    }
}
