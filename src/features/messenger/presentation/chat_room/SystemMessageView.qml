pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A system message as a centred line: a group event, a missed call (a pill for the caller,
// a card with call-back for the callee), or a call invitation card.
Item {
    id: line
    property string text
    property string timeText
    property bool isMe: false
    property bool missedCall: false
    // {callerName, roomName}; empty when not an invitation.
    property var callInvite: ({})
    readonly property bool isInvite: line.callInvite.roomName !== undefined
    signal callBack()
    signal acceptInvite()
    signal rejectInvite()

    readonly property int shape: line.isInvite ? 3 : (line.missedCall ? (line.isMe ? 1 : 2) : 0)

    implicitHeight: (line.shape === 0 ? pill.height : line.shape === 1 ? noAnswer.height
                     : line.shape === 2 ? missed.height : invite.implicitHeight) + 12

    Rectangle {
        id: pill
        objectName: "systemLine"
        anchors.centerIn: parent
        visible: line.shape === 0
        width: Math.min(label.implicitWidth + 24, line.width - 48)
        height: label.implicitHeight + 10
        radius: 12
        color: AppColors.alpha(AppColors.card, 60)
        AppText {
            id: label
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            text: line.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.italic: true
            color: AppColors.textSecondary
        }
    }

    Rectangle {
        id: noAnswer
        objectName: "noAnswerPill"
        anchors.centerIn: parent
        visible: line.shape === 1
        width: noAnswerRow.implicitWidth + 24
        height: noAnswerRow.implicitHeight + 10
        radius: 12
        color: AppColors.alpha(AppColors.card, 60)
        RowLayout {
            id: noAnswerRow
            anchors.centerIn: parent
            spacing: 6
            AppIcon { name: "call_made"; size: 14; color: AppColors.textSecondary }
            AppText {
                text: L10n.callNoAnswer
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.italic: true
                color: AppColors.textSecondary
            }
            AppText {
                text: line.timeText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
        }
    }

    Rectangle {
        id: missed
        objectName: "missedCallCard"
        anchors.centerIn: parent
        visible: line.shape === 2
        width: Math.min(missedRow.implicitWidth + 28, line.width - 48)
        height: missedRow.implicitHeight + 16
        radius: 14
        color: AppColors.alpha(AppColors.error, 12)
        border.width: 1
        border.color: AppColors.alpha(AppColors.error, 35)
        RowLayout {
            id: missedRow
            anchors.centerIn: parent
            spacing: 8
            AppIcon { name: "call_missed"; size: 18; color: AppColors.error }
            AppText {
                Layout.maximumWidth: Math.max(60, line.width - 160)
                text: line.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textPrimary
                elide: Text.ElideRight
            }
            AppText {
                text: line.timeText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
            AppIcon { name: "call"; size: 18; color: AppColors.accent }
        }
        TapHandler {
            enabled: missed.visible
            onTapped: line.callBack()
        }
    }

    CallInviteCard {
        id: invite
        anchors.centerIn: parent
        visible: line.shape === 3
        callerName: line.callInvite.callerName ?? ""
        onAccepted: line.acceptInvite()
        onRejected: line.rejectInvite()
    }
}
