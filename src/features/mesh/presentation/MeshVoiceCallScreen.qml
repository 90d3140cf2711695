pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Mesh

// A peer-to-peer call: who, how long or how it ended, and the mute and hang-up buttons, on a
// dark full-screen page.
Page {
    id: page
    objectName: "meshVoiceCallScreen"

    property var routePage
    required property MeshVoiceCallScreenModel viewModel

    background: Rectangle { color: "#0F172A" }

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: Math.max(48, page.height * 0.16)
        spacing: 14

        PulsingAvatar {
            Layout.alignment: Qt.AlignHCenter
            color: AppColors.rainbowColorFor(page.viewModel.peerKeyHex)
            isSpeaking: false
            Rectangle {
                width: 112
                height: 112
                radius: 56
                color: "#334155"
                clip: true
                CentredText {
                    visible: photo.status !== Image.Ready
                    text: page.viewModel.initial
                    textFormat: Text.PlainText
                    font.pixelSize: 44
                    font.weight: Font.Bold
                    color: "white"
                }
                Image {
                    id: photo
                    anchors.fill: parent
                    source: page.viewModel.avatarUrl
                    fillMode: Image.PreserveAspectCrop
                    visible: status === Image.Ready
                }
            }
        }
        AppText {
            objectName: "meshCallName"
            Layout.alignment: Qt.AlignHCenter
            text: page.viewModel.displayName
            textFormat: Text.PlainText
            font.pixelSize: 26
            font.weight: Font.DemiBold
            color: "white"
        }
        AppText {
            objectName: "meshCallStatus"
            Layout.alignment: Qt.AlignHCenter
            text: page.viewModel.statusText
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: "#CBD5E1"
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: badgeText.implicitWidth + 20
            implicitHeight: 26
            radius: 8
            color: "#1E293B"
            border.color: "#334155"
            AppText {
                id: badgeText
                anchors.centerIn: parent
                text: L10n.meshCallTransportBadgePlain
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#E2E8F0"
            }
        }
    }

    RowLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 56
        spacing: 48

        RoundButton {
            objectName: "mesh-call-mute"
            implicitWidth: 64
            implicitHeight: 64
            flat: true
            background: Rectangle { radius: 32; color: page.viewModel.muted ? "#475569" : "#1E293B" }
            contentItem: AppIcon {
                name: page.viewModel.muted ? "mic_off" : "mic"
                size: 28
                color: "white"
            }
            onClicked: page.viewModel.toggleMute()
        }
        RoundButton {
            objectName: "mesh-call-hangup"
            implicitWidth: 72
            implicitHeight: 72
            background: Rectangle { radius: 36; color: "#DC2626" }
            contentItem: AppIcon {
                name: "call_end"
                size: 32
                color: "white"
            }
            onClicked: page.viewModel.hangUp()
        }
    }
}
