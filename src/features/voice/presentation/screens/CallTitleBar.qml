pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The call's title bar (portrait only): back, the title, the AI badge, the room link and
// adding a participant.
Rectangle {
    id: bar
    objectName: "callTitleBar"

    required property VoiceCallController viewModel

    implicitHeight: 56
    color: AppColors.background
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4
        ToolButton {
            objectName: "callBack"
            contentItem: AppIcon { name: "arrow_back" }
            onClicked: bar.viewModel.minimize()
        }
        AppText {
            objectName: "callTitle"
            Layout.fillWidth: true
            text: bar.viewModel.view.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Rectangle {
            objectName: "callAiBadge"
            visible: bar.viewModel.aiTwinActive
            implicitWidth: aiRow.implicitWidth + 12
            implicitHeight: 22
            radius: 6
            color: CallLook.tint(AppColors.primary, 25)
            Row {
                id: aiRow
                anchors.centerIn: parent
                spacing: 4
                AppIcon { name: "smart_toy"; size: 14; color: "white" }
                AppText { text: "AI"; color: "white"; font.pixelSize: 11; font.bold: true }
            }
        }
        ToolButton {
            objectName: "callCopyLink"
            visible: bar.viewModel.roomName.length > 0
            contentItem: AppIcon { name: "link" }
            ToolTip.visible: hovered
            ToolTip.text: L10n.voiceCopyLink
            onClicked: bar.viewModel.copyRoomLink()
        }
        ToolButton {
            objectName: "callAddParticipant"
            contentItem: AppIcon { name: "person_add" }
            ToolTip.visible: hovered
            ToolTip.text: L10n.voiceAddParticipant
            onClicked: bar.viewModel.addParticipant()
        }
    }
}
