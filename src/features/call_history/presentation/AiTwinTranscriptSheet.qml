pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// What the AI twin did when it answered a call: its summary and the conversation, turn by turn.
AppBottomSheet {
    id: sheet
    objectName: "aiTwinTranscriptSheet"

    // {title, dateLine, summary, turns: [{assistant, label, text}]}
    property var twin: ({})

    openFraction: 0.75
    minFraction: 0.45
    maxFraction: 0.95

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 22
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.alpha(AppColors.primary, 30) }
                    GradientStop { position: 1; color: AppColors.alpha(AppColors.primary, 10) }
                }
                AppIcon { anchors.centerIn: parent; name: "smart_toy"; size: 24; color: AppColors.primary }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    text: L10n.callHistoryAiTwinAnswered
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: AppColors.primary
                }
                AppText {
                    objectName: "aiTwinTitle"
                    Layout.fillWidth: true
                    text: sheet.twin.title || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                AppText {
                    text: sheet.twin.dateLine || ""
                    textFormat: Text.PlainText
                    color: AppColors.textSecondary
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }
        ListView {
            id: turns
            objectName: "aiTwinTurns"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: sheet.twin.turns || []
            header: ListSlots.slot
            ColumnLayout {
                parent: turns.headerItem
                width: turns.width
                spacing: 8
                Rectangle {
                    objectName: "aiTwinSummaryBox"
                    Layout.fillWidth: true
                    implicitHeight: summaryColumn.implicitHeight + 24
                    radius: 12
                    color: AppColors.alpha(AppColors.primary, 10)
                    ColumnLayout {
                        id: summaryColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 6
                        RowLayout {
                            spacing: 6
                            AppIcon { name: "auto_awesome"; size: 16; color: AppColors.primary }
                            AppText {
                                text: L10n.callHistoryAiTwinSummary
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                color: AppColors.primary
                            }
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: sheet.twin.summary || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            lineHeight: 1.3
                            color: AppColors.textPrimary
                        }
                    }
                }
                AppText {
                    objectName: "aiTwinTranscriptLabel"
                    visible: turns.count > 0
                    text: L10n.callHistoryAiTwinTranscript
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: AppColors.textSecondary
                }
                Item { implicitHeight: 2 }
            }
            delegate: Item {
                id: turn
                objectName: "aiTwinTurn"
                required property var modelData
                width: turns.width
                implicitHeight: bubble.height
                Rectangle {
                    id: bubble
                    x: turn.modelData.assistant ? 0 : turn.width - width
                    width: Math.min(turn.width, Math.max(label.implicitWidth, body.implicitWidth) + 24)
                    height: bubbleColumn.implicitHeight + 16
                    radius: 12
                    color: turn.modelData.assistant ? AppColors.alpha(AppColors.primary, 10)
                                                    : AppColors.alpha(AppColors.border, 30)
                    ColumnLayout {
                        id: bubbleColumn
                        x: 12
                        y: 8
                        width: bubble.width - 24
                        spacing: 2
                        AppText {
                            id: label
                            text: turn.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            color: turn.modelData.assistant ? AppColors.primary : AppColors.textSecondary
                        }
                        LinkifiedText {
                            id: body
                            Layout.fillWidth: true
                            text: turn.modelData.text
                            color: AppColors.textPrimary
                        }
                    }
                }
            }
        }
    }
}
