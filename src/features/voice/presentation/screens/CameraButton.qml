pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Turns the camera on and off.
CallControlButton {
    id: camera
    required property VoiceCallController viewModel
    view: camera.viewModel.view
    objectName: "callCamera"
    icon: camera.viewModel.view.cameraOn ? "videocam" : "videocam_off"
    label: camera.viewModel.view.cameraOn ? L10n.voiceCameraOn : L10n.chatCamera
    color: camera.viewModel.view.cameraOn ? CallLook.tint(AppColors.primary, 20) : AppColors.card
    flat: CallLook.flat(color)
    onTapped: camera.viewModel.view.toggleCamera()
}
