pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.CallHistory

// One meeting in full: participants, summary, key points, tasks, decisions and transcript.
Page {
    id: page
    objectName: "meetingSummaryDetailScreen"

    property RoutePage routePage
    required property MeetingSummaryDetailViewModel viewModel

    background: Rectangle { color: AppColors.background }

    component SectionTitle: RowLayout {
        id: sectionTitle
        property string icon
        property string title
        Layout.topMargin: 8
        spacing: 8
        AppIcon { name: sectionTitle.icon; size: 20; color: AppColors.primary }
        AppText {
            text: sectionTitle.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "summaryDetailBack"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: page.viewModel.summaryTitle
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                id: shareButton
                objectName: "summaryShare"
                ToolTip.visible: hovered
                ToolTip.text: L10n.callHistoryShare
                onClicked: page.viewModel.share(shareButton)
                contentItem: AppIcon { name: "share"; size: 22; color: AppColors.textPrimary }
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
        objectName: "summaryDetailFailed"
        anchors.centerIn: parent
        visible: page.viewModel.status === "failed"
        text: L10n.loadError
        textFormat: Text.PlainText
        color: AppColors.error
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: page.viewModel.status === "ready"
        contentHeight: content.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: content
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 8

            AppText {
                visible: page.viewModel.participants.length > 0
                text: L10n.calendarParticipants
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            AppText {
                objectName: "summaryParticipants"
                Layout.fillWidth: true
                visible: page.viewModel.participants.length > 0
                text: page.viewModel.participants
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.textPrimary
            }

            SectionTitle {
                visible: page.viewModel.summary.length > 0
                icon: "summarize"
                title: L10n.callHistorySummary
            }
            AppText {
                objectName: "summaryText"
                Layout.fillWidth: true
                visible: page.viewModel.summary.length > 0
                text: page.viewModel.summary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.textPrimary
            }

            SectionTitle {
                visible: page.viewModel.keyPoints.length > 0
                icon: "lightbulb"
                title: L10n.callHistoryKeyPoints
            }
            LayoutRepeater {
                model: page.viewModel.keyPoints
                delegate: RowLayout {
                    id: point
                    required property string modelData
                    Layout.fillWidth: true
                    AppText { text: "  •  "; textFormat: Text.PlainText; color: AppColors.primary }
                    AppText {
                        Layout.fillWidth: true
                        text: point.modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.textPrimary
                    }
                }
            }

            SectionTitle {
                visible: page.viewModel.tasks.length > 0
                icon: "task_alt"
                title: L10n.callHistoryTasks
            }
            LayoutRepeater {
                model: page.viewModel.tasks
                delegate: GlassCard {
                    id: task
                    required property var modelData
                    Layout.fillWidth: true
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 4
                        AppText {
                            Layout.fillWidth: true
                            text: task.modelData.task
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.textPrimary
                        }
                        AppText {
                            visible: task.modelData.assignee.length > 0
                            text: L10n.callHistoryAssignedTo(task.modelData.assignee)
                            textFormat: Text.PlainText
                            color: AppColors.primary
                        }
                    }
                }
            }

            SectionTitle {
                visible: page.viewModel.decisions.length > 0
                icon: "check_circle_outline"
                title: L10n.callHistoryDecisions
            }
            LayoutRepeater {
                model: page.viewModel.decisions
                delegate: RowLayout {
                    id: decision
                    required property string modelData
                    Layout.fillWidth: true
                    AppIcon { name: "check"; size: 18; color: "#22C55E" }
                    AppText {
                        Layout.fillWidth: true
                        text: decision.modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.textPrimary
                    }
                }
            }

            SectionTitle {
                visible: page.viewModel.transcript.length > 0
                icon: "article"
                title: "Транскрипт"
            }
            ColumnLayout {
                visible: page.viewModel.transcript.length > 0
                Layout.fillWidth: true
                property bool expanded: false
                id: transcriptTile
                Button {
                    objectName: "showTranscript"
                    flat: true
                    text: L10n.callHistoryShowTranscript
                    onClicked: transcriptTile.expanded = !transcriptTile.expanded
                }
                TextEdit {
                    objectName: "transcriptText"
                    Layout.fillWidth: true
                    visible: transcriptTile.expanded
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: "monospace"
                    font.pixelSize: 13
                    color: AppColors.textPrimary
                    text: page.viewModel.transcript
                }
            }
        }
    }
}
