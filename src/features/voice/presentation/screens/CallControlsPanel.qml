pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The controls under the call: a grabber, the secondary row, the assistant's status, the main
// buttons and hang-up (portrait), or the compact row (landscape). A swipe or the grabber hides
// and shows them.
Item {
    id: panel
    objectName: "callControls"

    required property VoiceCallController viewModel
    readonly property CallViewState view: panel.viewModel.view
    property bool landscape: false

    // A long press on hang-up with more than one line: which to end is asked.
    signal endCallChoiceRequested()

    clip: true
    implicitHeight: panel.view.controlsHidden ? 8 : panelColumn.implicitHeight + (panel.landscape ? 4 : 16)
    Behavior on implicitHeight { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }

    PointHandler {
        onActiveChanged: if (active) panel.view.touchControls()
    }
    SwipeWatcher { view: panel.view; grabber: false }

    ColumnLayout {
        id: panelColumn
        visible: !panel.view.controlsHidden
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        // Grabber. A tap on it restarts the hiding as any pointer going down on the panel does
        // (the panel's own handler): it is no control of its own.
        Item {
            objectName: "callGrabber"
            Layout.fillWidth: true
            implicitHeight: 29
            Rectangle {
                anchors.centerIn: parent
                width: 56
                height: 5
                radius: 2.5
                color: Qt.rgba(1, 1, 1, 0.35)
            }
            SwipeWatcher { view: panel.view; grabber: true }
        }

        Flickable {
            id: secondaryScroll
            visible: !panel.landscape
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            implicitHeight: secondaryRow.implicitHeight
            contentWidth: secondaryRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: secondaryRow
                x: Math.max(0, (secondaryScroll.width - secondaryRow.implicitWidth) / 2)
                spacing: 16
                OutputButton { viewModel: panel.viewModel; objectName: "callOutput" }
                ChatButton { viewModel: panel.viewModel; objectName: "callChat" }
                RecordButton { viewModel: panel.viewModel }
                TranslationButton { viewModel: panel.viewModel; marked: panel.viewModel.translationActive }
                FlipButton { viewModel: panel.viewModel }
            }
        }

        Rectangle {
            objectName: "assistantStatus"
            visible: panel.viewModel.assistantActive
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            implicitWidth: assistantRow.implicitWidth + 24
            implicitHeight: 32
            radius: 20
            color: CallLook.tint(AppColors.primary, 15)
            border.color: CallLook.tint(AppColors.primary, 40)
            Row {
                id: assistantRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "smart_toy"; size: 16; color: AppColors.primary }
                AppText {
                    text: panel.viewModel.assistantSpeaking ? L10n.voiceAssistantSpeakingStatus
                                                            : L10n.voiceAssistantListeningStatus
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: AppColors.primary
                }
            }
        }

        RowLayout {
            visible: !panel.landscape
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            Item { Layout.fillWidth: true }
            MicButton { viewModel: panel.viewModel }
            Item { Layout.fillWidth: true }
            AssistantButton { viewModel: panel.viewModel }
            Item { Layout.fillWidth: true }
            CameraButton { viewModel: panel.viewModel }
            Item { Layout.fillWidth: true }
        }

        CallControlButton {
            objectName: "callHangUp"
            view: panel.view
            visible: !panel.landscape
            Layout.alignment: Qt.AlignHCenter
            large: true
            icon: "call_end"
            label: L10n.voiceEndCall
            color: AppColors.error
            flat: CallLook.flat(color)
            onTapped: panel.viewModel.hangUp()
            onLongPressed: if (panel.viewModel.lines.length > 1) panel.endCallChoiceRequested()
        }

        CallCompactRow {
            viewModel: panel.viewModel
            visible: panel.landscape
            Layout.fillWidth: true
        }
    }
}
