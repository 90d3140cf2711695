pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// A recording: play, a seek slider with the time, and a button that hands the file on.
Rectangle {
    id: view

    property RecordingPlayer player: null

    implicitWidth: 260
    implicitHeight: row.implicitHeight + 16
    radius: 12
    color: AppColors.alpha(AppColors.accent, 10)

    Connections {
        target: view.player
        function onNotice(text) { SnackBar.show(view, text, true) }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10
        Rectangle {
            objectName: "recordingPlay"
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: AppColors.accent
            Spinner {
                anchors.centerIn: parent
                width: 18
                height: 18
                visible: !!view.player && view.player.loading
            }
            AppIcon {
                anchors.centerIn: parent
                visible: !view.player || !view.player.loading
                name: view.player && view.player.playing ? "pause" : "play_arrow"
                size: 22
                color: "white"
            }
            TapHandler {
                enabled: !!view.player && !view.player.loading
                onTapped: view.player.toggle()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Slider {
                id: seekBar
                objectName: "recordingSlider"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: view.player ? view.player.progress : 0
                enabled: !!view.player && view.player.canSeek
                onMoved: view.player.seek(seekBar.value)
            }
            AppText {
                objectName: "recordingTime"
                text: view.player ? view.player.timeLabel : "–:––"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
        }
        ToolButton {
            objectName: "recordingDownload"
            enabled: !!view.player && !view.player.downloading
            ToolTip.visible: hovered
            ToolTip.text: "Скачать"
            onClicked: view.player.download()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Spinner {
                    anchors.fill: parent
                    visible: !!view.player && view.player.downloading
                    color: AppColors.accent
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !view.player || !view.player.downloading
                    name: "download"
                    size: 22
                    color: AppColors.accent
                }
            }
        }
    }
}
