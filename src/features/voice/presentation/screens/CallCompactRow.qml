pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Every button in one row that scrolls sideways when narrow: landscape and the full-screen share.
Flickable {
    id: compactRow
    required property VoiceCallController viewModel
    property string hangUpName: "callHangUpCompact"
    implicitHeight: 44
    contentWidth: compactButtons.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Row {
        id: compactButtons
        x: Math.max(0, (compactRow.width - compactButtons.implicitWidth) / 2)
        leftPadding: 4
        rightPadding: 4
        spacing: 12
        RecordButton { viewModel: compactRow.viewModel; compact: true }
        TranslationButton { viewModel: compactRow.viewModel; objectName: "callTranslationCompact"; compact: true }
        OutputButton { viewModel: compactRow.viewModel; compact: true }
        FlipButton { viewModel: compactRow.viewModel; compact: true }
        ChatButton { viewModel: compactRow.viewModel; objectName: "callChatCompact"; compact: true }
        MicButton { viewModel: compactRow.viewModel; compact: true }
        AssistantButton { viewModel: compactRow.viewModel; objectName: "callAssistantCompact"; compact: true }
        CameraButton { viewModel: compactRow.viewModel; compact: true }
        CallControlButton {
            objectName: compactRow.hangUpName
            view: compactRow.viewModel.view
            compact: true
            icon: "call_end"
            // Not drawn in the compact row; what a screen reader says.
            label: L10n.voiceEndCall
            color: AppColors.error
            flat: CallLook.flat(color)
            onTapped: compactRow.viewModel.hangUp()
        }
    }
}
