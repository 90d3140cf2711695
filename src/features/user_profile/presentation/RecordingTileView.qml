pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.UserProfile

// One call recording: play or pause, the slider, and position, date and length below it.
RowLayout {
    id: row
    required property RecordingTile tile
    spacing: 8

    ToolButton {
        objectName: "recordingPlay"
        onClicked: row.tile.toggle()
        contentItem: AppIcon { name: row.tile.playing ? "pause" : "play_arrow"; size: 26; color: AppColors.primary }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Slider {
            Layout.fillWidth: true
            from: 0
            to: 1
            value: row.tile.sliderValue
            onMoved: row.tile.seekTo(value)
        }
        RowLayout {
            Layout.fillWidth: true
            AppText { text: row.tile.positionText; textFormat: Text.PlainText; font.pixelSize: 10; color: AppColors.textSecondary }
            Item { Layout.fillWidth: true }
            AppText { text: row.tile.dateLabel; textFormat: Text.PlainText; font.pixelSize: 10; color: AppColors.textSecondary }
            Item { Layout.fillWidth: true }
            AppText { text: row.tile.durationText; textFormat: Text.PlainText; font.pixelSize: 10; color: AppColors.textSecondary }
        }
        AppText {
            objectName: "recordingError"
            Layout.fillWidth: true
            visible: row.tile.error.length > 0
            text: row.tile.error
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: AppColors.error
            elide: Text.ElideRight
        }
    }
}
