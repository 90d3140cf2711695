pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// A voice note: play, the waveform filling with the progress, the time and a 1x/2x chip.
RowLayout {
    id: view

    property VoiceNotePlayer player: null
    property bool isMe: false
    readonly property color controlColor: view.isMe ? "white" : AppColors.accent

    spacing: 8

    // Plays or pauses it (a tap on play, or Enter on the message).
    function toggle() {
        if (view.player)
            view.player.toggle()
    }

    Connections {
        target: view.player
        function onNotice(text) { SnackBar.show(view, text, true) }
    }

    Rectangle {
        objectName: "voicePlay"
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        radius: 20
        color: view.controlColor
        AppIcon {
            anchors.centerIn: parent
            name: view.player && view.player.playing ? "pause" : "play_arrow"
            size: 24
            color: view.isMe ? "#2563EB" : "white"
        }
        TapHandler {
            onTapped: view.toggle()
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        WaveformPainter {
            Layout.fillWidth: true
            // The row's own width comes from its parts: this gives the note its 200 units.
            Layout.preferredWidth: 152
            Layout.preferredHeight: 28
            bars: view.player ? view.player.bars : []
            progress: view.player ? view.player.progress : 0
            activeColor: view.controlColor
            inactiveColor: AppColors.alpha(view.controlColor, 35)
        }
        RowLayout {
            Layout.fillWidth: true
            AppText {
                Layout.fillWidth: true
                text: view.player ? view.player.timeLabel : "0:00"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: view.isMe ? Qt.rgba(1, 1, 1, 0.75) : AppColors.textSecondary
            }
            AppText {
                objectName: "voiceSpeed"
                text: view.player ? view.player.speedLabel : "1×"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Bold
                color: view.controlColor
                TapHandler {
                    onTapped: if (view.player) view.player.toggleSpeed()
                }
            }
        }
    }
}
