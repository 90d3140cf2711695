pragma ComponentBehavior: Bound

import QtQuick
import QtMultimedia
import Qt5Compat.GraphicalEffects
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// Over the whole room while a video note records: the round camera preview inside a ring
// that fills over 60 s, the elapsed time and the hint to release.
Rectangle {
    id: overlay
    objectName: "videoNoteOverlay"

    // Null for the moment between the recording's end and this view going away.
    required property VideoNoteOverlay model

    color: Qt.rgba(0, 0, 0, 0.92)

    // Everything below takes the pointer: the room is out of reach while recording.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    // A share of the width as on a phone, but never taller than a wide window allows.
    readonly property real circle: Math.min(overlay.width * 0.65, overlay.height * 0.55)

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -overlay.height * 0.06
        spacing: 24

        Item {
            id: group
            width: overlay.circle + 12
            height: overlay.circle + 12

            ProgressRing {
                anchors.fill: parent
                lineWidth: 4
                color: AppColors.error
                value: overlay.model?.ringProgress ?? 0
                Behavior on value { NumberAnimation { duration: 1000 } }
            }

            Item {
                id: lens
                anchors.centerIn: parent
                width: overlay.circle
                height: overlay.circle

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "#202020"
                }
                Item {
                    id: cropped
                    anchors.fill: parent
                    visible: false
                    clip: true
                    VideoOutput {
                        id: preview
                        objectName: "videoNotePreview"
                        anchors.centerIn: parent
                        // Laid out turned (height by width), scaled to cover the circle.
                        readonly property size camera: overlay.model?.previewSize ?? Qt.size(0, 0)
                        width: preview.camera.width > 0 ? overlay.circle * Math.max(1, preview.camera.height / preview.camera.width) : overlay.circle
                        height: preview.camera.width > 0 ? overlay.circle * Math.max(1, preview.camera.width / preview.camera.height) : overlay.circle
                        fillMode: VideoOutput.PreserveAspectCrop
                    }
                }
                Rectangle {
                    id: mask
                    anchors.fill: parent
                    radius: width / 2
                    visible: false
                }
                OpacityMask {
                    anchors.fill: parent
                    visible: !(overlay.model?.initializing ?? true)
                    source: cropped
                    maskSource: mask
                }
                Spinner {
                    anchors.centerIn: parent
                    width: 40
                    height: 40
                    visible: overlay.model?.initializing ?? false
                }
            }

            Rectangle {
                objectName: "videoNoteBadge"
                visible: overlay.model?.capturing ?? false
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: badgeRow.implicitWidth + 20
                height: 28
                radius: 14
                color: AppColors.error
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: "white"
                    }
                    Text {
                        objectName: "videoNoteTime"
                        text: overlay.model?.timeText ?? ""
                        color: "white"
                        font.pixelSize: 14
                        font.bold: true
                    }
                }
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Отпустите для отправки"
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 15
        }
    }

    Component.onCompleted: overlay.model.attachPreview(preview)
}
