pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The call without video: calling, waiting for the others, or everybody's avatar with their
// microphone and who speaks.
Item {
    id: people
    objectName: "callParticipants"

    required property VoiceCallController viewModel
    readonly property CallViewState view: people.viewModel.view
    property bool landscape: false

    OutgoingCentre {
        viewModel: people.viewModel
        anchors.centerIn: parent
        visible: people.view.nobodyHere && people.viewModel.calling
        status: L10n.voiceCalling
    }
    Column {
        anchors.centerIn: parent
        visible: people.view.nobodyHere && !people.viewModel.calling
        spacing: 12
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "person"
            size: 64
            color: AppColors.textSecondary
        }
        AppText {
            objectName: "callWaiting"
            text: L10n.voiceWaitingParticipants
            font.pixelSize: 16
            color: AppColors.textSecondary
        }
    }
    Flickable {
        anchors.fill: parent
        visible: !people.view.nobodyHere
        contentHeight: Math.max(height, wrap.implicitHeight + 32)
        clip: true
        Flow {
            id: wrap
            anchors.verticalCenter: parent.verticalCenter
            x: Math.max(0, (parent.width - wrap.implicitWidth) / 2)
            width: Math.min(parent.width - 16, wrapWidth)
            readonly property real tile: people.view.avatarRadius * 2 + 24
            readonly property real wrapWidth: Math.max(tile, people.view.participants.length * (tile + spacing))
            spacing: people.landscape ? 16 : 24
            Repeater {
                model: people.view.participants
                delegate: Column {
                    id: person
                    required property var modelData
                    objectName: "callParticipant_" + (person.modelData.isLocal ? "me" : person.modelData.identity)
                    width: wrap.tile
                    spacing: 8
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: ring.implicitWidth
                        height: ring.implicitHeight
                        PulsingAvatar {
                            id: ring
                            color: person.modelData.isRecorder ? CallLook.red
                                 : person.modelData.isAI ? AppColors.primary
                                 : AppColors.rainbowColorFor(person.modelData.identity)
                            isSpeaking: person.modelData.speaking
                            CallAvatar {
                                width: people.view.avatarRadius * 2
                                height: width
                                name: person.modelData.name
                                picture: person.modelData.avatar
                                isAI: person.modelData.isAI
                                isRecorder: person.modelData.isRecorder
                                glyph: people.view.avatarGlyph
                            }
                        }
                        Rectangle {
                            visible: !person.modelData.isRecorder
                            x: ring.width / 2 + people.view.avatarRadius * 0.7 - 10
                            y: ring.height / 2 + people.view.avatarRadius * 0.7 - 10
                            width: 22
                            height: 22
                            radius: 11
                            color: person.modelData.micOn ? CallLook.green : AppColors.surface
                            border.width: 2
                            border.color: AppColors.background
                            AppIcon {
                                anchors.centerIn: parent
                                name: person.modelData.micOn ? "mic" : "mic_off"
                                size: 12
                                color: person.modelData.micOn ? "white" : AppColors.textSecondary
                            }
                        }
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: person.modelData.isLocal ? L10n.chatYou : person.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: person.modelData.isRecorder ? CallLook.red : AppColors.textPrimary
                    }
                }
            }
        }
    }
}
