pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Mutes and unmutes; the assistant has the microphone while it runs.
CallControlButton {
    id: mic
    required property VoiceCallController viewModel
    objectName: "callMute"
    icon: mic.viewModel.muted ? "mic_off" : "mic"
    label: mic.viewModel.muted ? L10n.voiceUnmute : L10n.permissionMicrophone
    color: mic.viewModel.muted ? AppColors.error : AppColors.card
    flat: CallLook.flat(color)
    active: !mic.viewModel.assistantActive
    onTapped: mic.viewModel.toggleMute()
}
