pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtMultimedia
import OrvelId.Theme
import OrvelId.Ui

// One still from the default camera: the live picture and a shutter button.
Popup {
    id: capture
    objectName: "groupCameraCapture"

    signal captured(var image)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    height: 420
    modal: true
    focus: true
    visible: true
    padding: 12
    background: Rectangle { radius: 16; color: AppColors.card }

    CaptureSession {
        camera: Camera { active: capture.visible }
        imageCapture: ImageCapture {
            id: still
            onImageCaptured: (requestId, preview) => {
                capture.close()
                capture.captured(preview)
            }
        }
        videoOutput: preview
    }
    VideoOutput {
        id: preview
        anchors.fill: parent
        anchors.bottomMargin: 56
    }
    Button {
        objectName: "cameraShutter"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        enabled: still.readyForCapture
        icon.source: ""
        text: "●"
        onClicked: still.capture()
    }
}
