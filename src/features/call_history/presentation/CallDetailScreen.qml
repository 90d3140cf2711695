pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.CallHistory

// One past call: direction, date, length, participants, the meeting summary and the recording.
Page {
    id: page
    objectName: "callDetailScreen"

    property RoutePage routePage
    required property CallDetailViewModel viewModel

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
                objectName: "callDetailBack"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.callHistoryDetails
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

    ColumnLayout {
        objectName: "callDetailFailed"
        anchors.centerIn: parent
        visible: page.viewModel.status === "failed"
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 40; color: AppColors.error }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.loadError
            textFormat: Text.PlainText
            color: AppColors.textPrimary
        }
        Button {
            objectName: "callDetailRetry"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: L10n.retry
            onClicked: page.viewModel.retry()
        }
    }

    Flickable {
        id: flick
        objectName: "callDetailFlick"
        anchors.fill: parent
        visible: page.viewModel.status === "ready"
        contentHeight: content.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: content
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 14

            GlassCard {
                objectName: "callDetailHeader"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 64
                        implicitHeight: 64
                        radius: 32
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: page.viewModel.outgoing ? "#3B82F6" : "#22C55E" }
                            GradientStop { position: 1; color: page.viewModel.outgoing ? "#8B5CF6" : "#16A34A" }
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            name: page.viewModel.outgoing ? "call_made" : "call_received"
                            size: 30
                            color: "white"
                        }
                    }
                    AppText {
                        objectName: "callDetailDirection"
                        Layout.alignment: Qt.AlignHCenter
                        text: page.viewModel.outgoing ? L10n.callHistoryOutgoing : L10n.callHistoryIncoming
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: page.viewModel.outgoing ? "#3B82F6" : "#22C55E"
                    }
                    AppText {
                        objectName: "callDetailDate"
                        Layout.alignment: Qt.AlignHCenter
                        text: page.viewModel.dateLine
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        Rectangle {
                            objectName: "callDetailDuration"
                            visible: page.viewModel.duration.length > 0
                            implicitWidth: durationText.implicitWidth + 20
                            implicitHeight: 28
                            radius: 14
                            color: AppColors.alpha(AppColors.primary, 12)
                            AppText {
                                id: durationText
                                anchors.centerIn: parent
                                text: page.viewModel.duration
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: AppColors.primary
                            }
                        }
                        Rectangle {
                            objectName: "callDetailWithAi"
                            visible: page.viewModel.withAi
                            implicitWidth: aiRow.implicitWidth + 20
                            implicitHeight: 28
                            radius: 14
                            color: AppColors.alpha("#8B5CF6", 14)
                            RowLayout {
                                id: aiRow
                                anchors.centerIn: parent
                                spacing: 4
                                AppIcon { name: "smart_toy"; size: 16; color: "#8B5CF6" }
                                AppText {
                                    text: L10n.callHistoryWithAI
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: "#8B5CF6"
                                }
                            }
                        }
                    }
                }
            }

            CallDetailSectionHeader {
                visible: page.viewModel.participants.length > 0
                icon: "people"
                title: L10n.calendarParticipants
            }
            GlassCard {
                visible: page.viewModel.participants.length > 0
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    LayoutRepeater {
                        model: page.viewModel.participants
                        delegate: CallParticipantTile {
                            id: participant
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            name: participant.modelData.name
                            initial: participant.modelData.initial
                            colorKey: participant.modelData.colorKey
                            tappable: participant.modelData.tappable
                            onActivated: page.viewModel.openParticipant(participant.index)
                        }
                    }
                }
            }

            CallDetailSectionHeader {
                visible: page.viewModel.showSummary
                icon: "smart_toy"
                title: page.viewModel.summaryTitle
                firstColor: "#8B5CF6"
                secondColor: "#6366F1"
            }
            GlassCard {
                id: summaryCard
                objectName: "callDetailSummary"
                visible: page.viewModel.showSummary
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8
                    AppText {
                        Layout.fillWidth: true
                        text: page.viewModel.summaryText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        color: AppColors.textPrimary
                    }
                    RowLayout {
                        spacing: 4
                        AppIcon { name: "arrow_forward"; size: 16; color: AppColors.primary }
                        AppText {
                            text: L10n.callHistoryMoreDetails
                            textFormat: Text.PlainText
                            color: AppColors.primary
                        }
                    }
                }
                // On the card itself, not in its content: the card keeps its one content item
                // for its size.
                TapArea {
                    parent: summaryCard
                    anchors.fill: parent
                    onActivated: page.viewModel.openSummary()
                }
            }

            GlassCard {
                objectName: "callDetailProcessing"
                visible: page.viewModel.processing
                Layout.fillWidth: true
                RowLayout {
                    anchors.fill: parent
                    spacing: 10
                    Spinner {
                        implicitWidth: 18
                        implicitHeight: 18
                        color: AppColors.primary
                        running: parent.visible
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.callHistorySummaryProcessing
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                }
            }

            CallDetailSectionHeader {
                visible: page.viewModel.recordingUrl.length > 0
                icon: "fiber_manual_record"
                title: L10n.callHistoryMeetingRecording
                firstColor: "#EF4444"
                secondColor: "#F97316"
            }
            GlassCard {
                objectName: "callDetailRecording"
                visible: page.viewModel.recordingUrl.length > 0
                Layout.fillWidth: true
                RecordingPlayerRow {
                    anchors.fill: parent
                    playing: page.viewModel.playing
                    sliderValue: page.viewModel.sliderValue
                    sliderEnabled: page.viewModel.sliderEnabled
                    positionText: page.viewModel.positionText
                    lengthText: page.viewModel.lengthText
                    speedText: page.viewModel.speedText
                    downloading: page.viewModel.downloading
                    onPlayToggled: page.viewModel.togglePlay()
                    onSeekRequested: fraction => page.viewModel.seek(fraction)
                    onSpeedTapped: page.viewModel.cycleSpeed()
                    onDownloadTapped: page.viewModel.downloadRecording()
                    onShareTapped: anchor => page.viewModel.shareRecording(anchor)
                }
            }

            Button {
                objectName: "callDetailTranscribe"
                visible: page.viewModel.showTranscriptButton
                Layout.fillWidth: true
                enabled: !page.viewModel.requestingTranscript
                text: page.viewModel.requestingTranscript ? L10n.callHistoryProcessing
                                                          : L10n.callHistoryCreateTranscript
                onClicked: page.viewModel.requestTranscription()
            }
        }
    }
}
