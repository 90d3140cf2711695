pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The status strip over the call: the dot, calling or active, and the recording badges.
Rectangle {
    id: header
    objectName: "callStatusHeader"

    required property VoiceCallController viewModel
    readonly property CallViewState view: header.viewModel.view

    implicitHeight: 40
    color: AppColors.card
    Row {
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            objectName: "callStatusDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: header.view.headerDot
        }
        AppText {
            objectName: "callStatus"
            anchors.verticalCenter: parent.verticalCenter
            text: header.viewModel.calling ? L10n.voiceCalling : L10n.voiceCallActive
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        StatusPill {
            objectName: "callRecBadge"
            visible: header.view.redBadge
            tone: CallLook.red
            text: header.view.redBadgeWaiting ? L10n.voiceWaitingUpper : "REC"
        }
        StatusPill {
            objectName: "callTranscriptionBadge"
            visible: header.view.emeraldBadge
            tone: CallLook.emerald
            text: header.view.emeraldBadgeWaiting ? L10n.voiceWaitingUpper : "REC"
        }
    }

    component StatusPill: Rectangle {
        id: pill
        property color tone
        property string text
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        implicitWidth: pillRow.implicitWidth + 12
        implicitHeight: 20
        radius: 6
        color: CallLook.tint(pill.tone, 15)
        border.width: 1
        border.color: CallLook.tint(pill.tone, 30)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: pill.tone }
            AppText { text: pill.text; color: pill.tone; font.pixelSize: 11; font.bold: true }
        }
    }
}
