pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.CallHistory

// The recorded meetings with their AI summaries.
Page {
    id: page
    objectName: "meetingSummariesScreen"

    property RoutePage routePage
    required property MeetingSummariesViewModel viewModel

    background: Rectangle { color: AppColors.background }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "summariesBack"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.callHistoryMeetingSummaries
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
        objectName: "summariesFailed"
        anchors.centerIn: parent
        visible: page.viewModel.status === "failed"
        text: L10n.loadError
        textFormat: Text.PlainText
        color: AppColors.error
    }

    ListView {
        id: list
        objectName: "summariesList"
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
            objectName: "summaryCard"
            required property int index
            required property string title
            required property string participants
            required property string lengthText
            required property string tasksText
            required property string summaryText
            required property bool processing
            required property bool failed
            width: list.width - 32

            ColumnLayout {
                anchors.fill: parent
                spacing: 6
                RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: 14
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: card.failed ? "#F59E0B" : "#8B5CF6" }
                            GradientStop { position: 1; color: card.failed ? "#D97706" : "#6366F1" }
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            name: card.failed ? "mic_off" : "smart_toy"
                            size: 16
                            color: "white"
                        }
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
                    Spinner {
                        visible: card.processing
                        implicitWidth: 16
                        implicitHeight: 16
                        running: visible
                        color: AppColors.primary
                    }
                    AppText {
                        visible: card.processing
                        text: L10n.callHistoryProcessing
                        textFormat: Text.PlainText
                        color: AppColors.primary
                    }
                    AppIcon { visible: card.failed; name: "error_outline"; size: 16; color: "#F59E0B" }
                    AppText {
                        visible: card.failed
                        text: L10n.callHistoryRecordingFailed
                        textFormat: Text.PlainText
                        color: "#F59E0B"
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
                RowLayout {
                    spacing: 12
                    AppText {
                        visible: card.lengthText.length > 0
                        text: card.lengthText
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                    AppText {
                        visible: card.tasksText.length > 0
                        text: card.tasksText
                        textFormat: Text.PlainText
                        color: AppColors.primary
                    }
                    AppText {
                        visible: card.processing
                        text: L10n.callHistoryTranscribing
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    visible: card.summaryText.length > 0
                    text: card.summaryText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppColors.textSecondary
                }
            }
            // On the card itself, not in its content: the card keeps its one content item for
            // its size.
            TapArea {
                parent: card
                anchors.fill: parent
                enabled: !card.processing
                onActivated: page.viewModel.open(card.index)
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
        objectName: "noSummaries"
        anchors.fill: parent
        anchors.margins: 16
        visible: page.viewModel.status === "empty"
        icon: "smart_toy"
        title: L10n.callHistoryNoSummaries
        subtitle: L10n.callHistoryRecordDuringCall
        gradientColors: ["#8B5CF6", "#6366F1"]
    }
}
