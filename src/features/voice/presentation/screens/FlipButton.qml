pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.L10n
import OrvelId.Voice

// Switches between the front and the back camera while the camera is on.
CallControlButton {
    id: flip
    required property VoiceCallController viewModel
    view: flip.viewModel.view
    visible: flip.viewModel.view.cameraOn
    icon: "flip_camera_ios"
    label: L10n.voiceFlipCamera
    flat: true
    onTapped: flip.viewModel.view.flipCamera()
}
