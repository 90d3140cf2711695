import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A recording's player: play or pause, the position slider with its times, the speed pill,
// download and share.
RowLayout {
    id: row

    property bool playing: false
    property real sliderValue: 0
    property bool sliderEnabled: false
    property string positionText: "00:00"
    property string lengthText: ""
    property string speedText: "1x"
    property bool showSpeed: true
    property bool downloading: false

    signal playToggled()
    signal seekRequested(real fraction)
    signal speedTapped()
    signal downloadTapped()
    signal shareTapped(Item anchor)

    spacing: 6
    ToolButton {
        objectName: "recordingPlay"
        onClicked: row.playToggled()
        contentItem: AppIcon {
            name: row.playing ? "pause_circle_filled" : "play_circle_filled"
            size: 36
            color: AppColors.primary
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Slider {
            id: slider
            objectName: "recordingSlider"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: row.sliderValue
            enabled: row.sliderEnabled
            onMoved: row.seekRequested(slider.value)
        }
        RowLayout {
            Layout.fillWidth: true
            AppText {
                objectName: "recordingPosition"
                text: row.positionText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
            Item { Layout.fillWidth: true }
            AppText {
                objectName: "recordingLength"
                text: row.lengthText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
        }
    }
    SpeedButton {
        visible: row.showSpeed
        text: row.speedText
        onActivated: row.speedTapped()
    }
    ToolButton {
        objectName: "recordingDownload"
        enabled: !row.downloading
        ToolTip.visible: hovered
        ToolTip.text: "Download"
        onClicked: row.downloadTapped()
        contentItem: Item {
            implicitWidth: 22
            implicitHeight: 22
            AppIcon {
                anchors.centerIn: parent
                visible: !row.downloading
                name: "download"
                size: 22
                color: AppColors.textSecondary
            }
            Spinner {
                anchors.fill: parent
                visible: row.downloading
                running: visible
                color: AppColors.primary
            }
        }
    }
    ToolButton {
        id: shareButton
        objectName: "recordingShare"
        ToolTip.visible: hovered
        ToolTip.text: L10n.callHistoryShare
        onClicked: row.shareTapped(shareButton)
        contentItem: AppIcon { name: "share"; size: 22; color: AppColors.textSecondary }
    }
}
