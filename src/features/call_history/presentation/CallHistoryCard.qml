pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One call of the history: avatar in a ring, title, date line, marks and the length.
Rectangle {
    id: card
    objectName: "callHistoryCard"

    required property string entryId
    required property string title
    required property string dateLine
    required property string duration
    required property bool missed
    required property bool showMissedLabel
    required property bool mesh
    required property string avatarUrl
    required property string initial
    required property bool withAi
    required property string aiTwinSummary
    required property bool hasRecording
    required property bool hasSummary
    required property string ringKey
    // Set by the list: a call-back is being set up.
    property bool callingBack: false

    signal callBackRequested()
    signal tapped()

    readonly property color ringColor: card.missed ? AppColors.error : AppColors.rainbowColorFor(card.ringKey)

    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: AppColors.card
    border.color: AppColors.border

    TapArea {
        anchors.fill: parent
        onActivated: card.tapped()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 48
            implicitHeight: 48
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: AppColors.alpha(card.ringColor, 80)
                border.width: card.missed ? 3 : 2
                border.color: card.ringColor
                CentredText {
                    visible: !card.withAi && avatar.status !== Image.Ready
                    text: card.initial
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: "white"
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: card.withAi && avatar.status !== Image.Ready
                    name: "smart_toy"
                    size: 22
                    color: "white"
                }
                Image {
                    id: avatar
                    anchors.fill: parent
                    anchors.margins: 3
                    source: card.avatarUrl
                    fillMode: Image.PreserveAspectCrop
                    visible: status === Image.Ready
                    asynchronous: true
                }
            }
            Rectangle {
                visible: card.mesh
                width: 18
                height: 18
                radius: 9
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: AppColors.card
                border.color: "#22C55E"
                AppIcon { anchors.centerIn: parent; name: "wifi_tethering"; size: 12; color: "#22C55E" }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            AppText {
                objectName: "callCardTitle"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.Medium
                color: card.missed ? AppColors.error : AppColors.textPrimary
            }
            AppText {
                text: card.dateLine
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            AppText {
                visible: card.showMissedLabel
                text: L10n.callHistoryMissed
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.error
            }
            Rectangle {
                visible: card.mesh
                implicitWidth: meshText.implicitWidth + 12
                implicitHeight: 20
                radius: 10
                color: AppColors.alpha("#22C55E", 15)
                AppText {
                    id: meshText
                    anchors.centerIn: parent
                    text: L10n.meshCallTransportBadgePlain
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#22C55E"
                }
            }
            Rectangle {
                visible: card.aiTwinSummary !== ""
                Layout.fillWidth: true
                implicitHeight: twinColumn.implicitHeight + 16
                radius: 10
                color: AppColors.alpha(AppColors.primary, 10)
                ColumnLayout {
                    id: twinColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 4
                    RowLayout {
                        spacing: 4
                        AppIcon { name: "smart_toy"; size: 14; color: AppColors.primary }
                        AppText {
                            text: L10n.callHistoryAiTwinAnswered
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            color: AppColors.primary
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: card.aiTwinSummary
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: AppColors.textPrimary
                    }
                }
            }
            Flow {
                visible: card.hasRecording || card.hasSummary
                Layout.fillWidth: true
                spacing: 6
                CallBadge {
                    visible: card.hasRecording
                    icon: "mic"
                    label: L10n.callHistoryRecording
                    from: "#EF4444"
                    to: "#F97316"
                }
                CallBadge {
                    visible: card.hasSummary
                    icon: "description"
                    label: L10n.callHistorySummary
                    from: "#3B82F6"
                    to: "#A855F7"
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 4
            AppText {
                Layout.alignment: Qt.AlignRight
                visible: card.duration !== ""
                text: card.duration
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            ToolButton {
                objectName: "callBackButton"
                Layout.alignment: Qt.AlignRight
                visible: !card.mesh && !card.callingBack
                ToolTip.visible: hovered
                ToolTip.text: L10n.callHistoryCallAgain
                onClicked: card.callBackRequested()
                contentItem: AppIcon { name: "call"; size: 20; color: AppColors.primary }
            }
            Spinner {
                Layout.alignment: Qt.AlignRight
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                visible: !card.mesh && card.callingBack
                running: visible
                color: AppColors.primary
            }
        }
    }
}
