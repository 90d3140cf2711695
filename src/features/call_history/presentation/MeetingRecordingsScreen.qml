pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.CallHistory

// The user's meeting recordings, one player shared by every card.
Page {
    id: page
    objectName: "meetingRecordingsScreen"

    property RoutePage routePage
    required property MeetingRecordingsViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "recordingsBack"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.callHistoryMeetingRecordings
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        width: 32
        height: 32
        color: AppColors.primary
        visible: page.viewModel.status === "loading"
        running: visible
    }
    AppText {
        objectName: "recordingsFailed"
        anchors.centerIn: parent
        visible: page.viewModel.status === "failed"
        text: L10n.loadError
        textFormat: Text.PlainText
        color: AppColors.error
    }

    ListView {
        id: list
        objectName: "recordingsList"
        anchors.fill: parent
        visible: page.viewModel.status === "ready" || page.viewModel.status === "empty"
        model: page.viewModel
        spacing: 12
        topMargin: 12
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        clip: true
        boundsBehavior: Flickable.DragOverBounds

        delegate: GlassCard {
            id: card
            objectName: "recordingCard"
            required property int index
            required property string title
            required property string lengthText
            required property string participants
            required property bool hasUrl
            required property bool current
            required property bool playing
            required property real sliderValue
            required property bool sliderEnabled
            required property string positionText
            required property string playerLength
            required property bool downloading
            required property bool transcriptReady
            required property bool processing
            required property bool showTranscribe
            width: list.width - 32

            ColumnLayout {
                anchors.fill: parent
                spacing: 8
                RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: 8
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#EF4444" }
                            GradientStop { position: 1; color: "#F97316" }
                        }
                        AppIcon { anchors.centerIn: parent; name: "fiber_manual_record"; size: 16; color: "white" }
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: card.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    AppText {
                        visible: card.lengthText.length > 0
                        text: card.lengthText
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    visible: card.participants.length > 0
                    text: card.participants
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.textSecondary
                }
                RecordingPlayerRow {
                    Layout.fillWidth: true
                    visible: card.hasUrl
                    playing: card.playing
                    sliderValue: card.sliderValue
                    sliderEnabled: card.sliderEnabled
                    positionText: card.positionText
                    lengthText: card.playerLength
                    speedText: page.viewModel.speedText
                    showSpeed: card.current
                    downloading: card.downloading
                    onPlayToggled: page.viewModel.togglePlay(card.index)
                    onSeekRequested: fraction => page.viewModel.seek(card.index, fraction)
                    onSpeedTapped: page.viewModel.cycleSpeed()
                    onDownloadTapped: page.viewModel.downloadRecording(card.index)
                    onShareTapped: anchor => page.viewModel.shareRecording(card.index, anchor)
                }
                AppText {
                    visible: !card.hasUrl
                    text: L10n.callHistoryRecordingUnavailable
                    textFormat: Text.PlainText
                    color: AppColors.textSecondary
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Rectangle {
                        objectName: "transcriptReadyChip"
                        visible: card.transcriptReady
                        implicitWidth: chipRow.implicitWidth + 16
                        implicitHeight: 28
                        radius: 14
                        color: AppColors.alpha("#22C55E", 14)
                        RowLayout {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            AppIcon { name: "description"; size: 15; color: "#22C55E" }
                            AppText {
                                text: L10n.callHistoryTranscriptReady
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: "#22C55E"
                            }
                            AppIcon { name: "chevron_right"; size: 15; color: "#22C55E" }
                        }
                        TapArea {
                            anchors.fill: parent
                            onActivated: page.viewModel.openTranscript(card.index)
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Spinner {
                        visible: card.processing
                        implicitWidth: 16
                        implicitHeight: 16
                        running: visible
                        color: AppColors.primary
                    }
                    AppText {
                        objectName: "recordingProcessing"
                        visible: card.processing
                        text: L10n.callHistoryProcessing
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                    Button {
                        objectName: "recordingTranscribe"
                        visible: !card.processing && card.showTranscribe
                        flat: true
                        text: L10n.callHistoryTranscript
                        onClicked: page.viewModel.transcribe(card.index)
                    }
                }
            }
        }

        PullToRefresh {
            flickable: list
            onRefresh: page.viewModel.reload()
        }
    }

    // Beside the list rather than its header: Qt 6.4's views cannot make a header out of a
    // bound component of this file.
    EmptyStateView {
        objectName: "noRecordings"
        anchors.fill: parent
        anchors.margins: 16
        visible: page.viewModel.status === "empty"
        icon: "fiber_manual_record"
        title: L10n.callHistoryNoRecordings
        subtitle: L10n.callHistoryRecordDuringCall
        gradientColors: ["#EF4444", "#F97316"]
    }
}
