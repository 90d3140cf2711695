pragma ComponentBehavior: Bound

import QtQuick
import QtMultimedia
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Voice

// One tile of the video grid: the video or the avatar, the name, the microphone, the
// recorder's mark; one's own tile flips the camera.
Rectangle {
    id: frame
    required property CallViewState view
    property string name
    property string identity
    property string trackSid
    property bool hasTrack
    property bool micOn
    property bool isLocal
    property bool isAI
    property bool isRecorder
    property bool isSpeaking
    readonly property color accent: frame.isRecorder ? CallLook.red
        : frame.isAI ? AppColors.primary
        : AppColors.rainbowColorFor(frame.identity.length > 0 ? frame.identity : frame.name)
    readonly property bool border_: frame.isSpeaking && frame.hasTrack
    objectName: "callTile_" + (frame.isLocal ? "me" : frame.identity)
    radius: 12
    color: AppColors.surface
    clip: true
    border.width: frame.border_ ? 3 : 0
    border.color: frame.accent
    Behavior on border.width { NumberAnimation { duration: 300 } }

    TrackVideo {
        view: frame.view
        anchors.fill: parent
        anchors.margins: frame.border.width
        visible: frame.hasTrack
        trackSid: frame.hasTrack ? frame.trackSid : ""
        fillMode: VideoOutput.PreserveAspectCrop
        mirrored: frame.isLocal && frame.view.frontCamera
    }
    PulsingAvatar {
        anchors.centerIn: parent
        visible: !frame.hasTrack
        color: frame.accent
        isSpeaking: frame.isSpeaking
        CallAvatar {
            width: (frame.view.smallTileAvatars ? 28 : 40) * 2
            height: width
            name: frame.name
            isAI: frame.isAI
            isRecorder: frame.isRecorder
            plain: AppColors.card
            glyph: frame.view.smallTileAvatars ? (frame.isAI ? 24 : 22) : (frame.isAI ? 36 : 32)
        }
    }
    Row {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: parent.width - 12
        spacing: 4
        Rectangle {
            width: Math.min(label.implicitWidth + 12, parent.width - (micBox.visible ? 28 : 0))
            height: 22
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.54)
            AppText {
                id: label
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                verticalAlignment: Text.AlignVCenter
                text: frame.name + (frame.isLocal ? " (вы)" : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
        Rectangle {
            id: micBox
            visible: !frame.micOn
            width: 22
            height: 22
            radius: 6
            color: Qt.rgba(0.94, 0.27, 0.27, 0.7)
            AppIcon { anchors.centerIn: parent; name: "mic_off"; size: 14; color: "white" }
        }
    }
    Rectangle {
        visible: frame.isRecorder
        x: 6
        y: 6
        width: recRow.implicitWidth + 10
        height: 18
        radius: 4
        color: CallLook.red
        Row {
            id: recRow
            anchors.centerIn: parent
            spacing: 4
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: "white" }
            AppText { text: "REC"; color: "white"; font.pixelSize: 10; font.bold: true }
        }
    }
    Rectangle {
        visible: frame.isLocal && frame.hasTrack
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        width: 28
        height: 28
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.38)
        AppIcon { anchors.centerIn: parent; name: "flip_camera_ios"; size: 16; color: Qt.rgba(1, 1, 1, 0.7) }
    }
    // The own tile flips the camera, by a click or the keys.
    TapArea {
        anchors.fill: parent
        enabled: frame.isLocal
        onActivated: frame.view.flipCamera()
    }
}
