pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Starts and stops the in-call assistant.
CallControlButton {
    id: assistant
    required property VoiceCallController viewModel
    view: assistant.viewModel.view
    objectName: "callAssistant"
    icon: "smart_toy"
    label: assistant.viewModel.assistantActive ? L10n.voiceStop : L10n.voiceAssistantLabel
    color: assistant.viewModel.assistantActive ? AppColors.primary : AppColors.card
    flat: CallLook.flat(color)
    onTapped: assistant.viewModel.assistantActive ? assistant.viewModel.stopAssistant() : assistant.viewModel.startAssistant()
}
