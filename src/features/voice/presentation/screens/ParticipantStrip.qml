pragma ComponentBehavior: Bound

import QtQuick
import QtMultimedia
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The small tiles beside a share.
ListView {
    id: strip
    required property CallViewState view
    clip: true
    spacing: 0
    leftMargin: 4
    rightMargin: 4
    topMargin: 4
    bottomMargin: 4
    model: strip.view.tiles
    delegate: Item {
        id: small
        required property string name
        required property string identity
        required property string trackSid
        required property bool hasTrack
        required property bool isLocal
        required property bool isAI
        required property bool isSpeaking
        width: strip.orientation === ListView.Horizontal ? 96 : strip.width - 8
        height: strip.orientation === ListView.Horizontal ? strip.height - 8 : 96
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 10
            color: AppColors.surface
            clip: true
            TrackVideo {
                view: strip.view
                anchors.fill: parent
                visible: small.hasTrack
                trackSid: small.hasTrack ? small.trackSid : ""
                fillMode: VideoOutput.PreserveAspectCrop
                mirrored: small.isLocal && strip.view.frontCamera
            }
            PulsingAvatar {
                anchors.centerIn: parent
                visible: !small.hasTrack
                color: small.isAI ? AppColors.primary
                     : AppColors.rainbowColorFor(small.identity.length > 0 ? small.identity : small.name)
                isSpeaking: small.isSpeaking
                CallAvatar {
                    width: 40
                    height: 40
                    name: small.name
                    plain: AppColors.card
                    glyph: 16
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 2
                height: 16
                radius: 4
                color: Qt.rgba(0, 0, 0, 0.54)
                AppText {
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: small.isLocal ? L10n.chatYou : small.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.pixelSize: 10
                }
            }
        }
    }
}
