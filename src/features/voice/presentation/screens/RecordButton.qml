pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Starts or stops a recording once everybody agreed.
CallControlButton {
    id: record
    required property VoiceCallController viewModel
    view: record.viewModel.view
    objectName: "callRecord"
    icon: record.viewModel.view.recordStop ? "stop_circle" : "fiber_manual_record"
    label: record.viewModel.view.recordLabel === 2 ? L10n.voiceWaiting
         : record.viewModel.view.recordLabel === 1 ? L10n.voiceStop : L10n.voiceRecord
    color: record.viewModel.view.recordStop ? CallLook.tint(CallLook.red, 20) : AppColors.card
    iconColor: record.viewModel.view.recordStop ? CallLook.red : "transparent"
    flat: CallLook.flat(color)
    active: record.viewModel.view.recordEnabled
    onTapped: record.viewModel.toggleRecording()
}
