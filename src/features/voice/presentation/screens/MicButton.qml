pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Mutes and unmutes; the assistant has the microphone while it runs.
CallControlButton {
    id: mic
    required property VoiceCallController viewModel
    view: mic.viewModel.view
    objectName: "callMute"
    // What the others get, not only what the user asked for: with no microphone it shows off.
    icon: mic.viewModel.micLive ? "mic" : "mic_off"
    label: mic.viewModel.micLive ? L10n.permissionMicrophone : L10n.voiceUnmute
    color: mic.viewModel.micLive ? AppColors.card : AppColors.error
    flat: CallLook.flat(color)
    active: !mic.viewModel.assistantActive
    onTapped: mic.viewModel.toggleMute()
}
