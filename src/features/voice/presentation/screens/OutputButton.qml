pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Where the call is heard; a tap lists the outputs.
CallControlButton {
    id: output
    required property VoiceCallController viewModel
    view: output.viewModel.view
    icon: output.viewModel.audio.outputIcon
    label: output.viewModel.audio.outputLabel.length > 0 ? output.viewModel.audio.outputLabel : L10n.voiceAudio
    color: output.viewModel.audio.output === "earpiece" ? AppColors.card : CallLook.tint(AppColors.primary, 20)
    flat: CallLook.flat(color)
    onTapped: output.viewModel.audio.loadOutputs()
}
