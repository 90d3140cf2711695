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

    implicitHeight: content.height + 12
    implicitWidth: content.width

    Loader {
        id: content
        anchors.centerIn: parent
        active: line.visible
        sourceComponent: line.isInvite ? inviteCard : (line.missedCall ? (line.isMe ? noAnswer : missed) : pill)
    }

    Component {
        id: pill
        Rectangle {
            objectName: "systemLine"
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
    }

    Component {
        id: noAnswer
        Rectangle {
            objectName: "noAnswerPill"
            width: row.implicitWidth + 24
            height: row.implicitHeight + 10
            radius: 12
            color: AppColors.alpha(AppColors.card, 60)
            RowLayout {
                id: row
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
    }

    Component {
        id: missed
        Rectangle {
            objectName: "missedCallCard"
            width: Math.min(row.implicitWidth + 28, line.width - 48)
            height: row.implicitHeight + 16
            radius: 14
            color: AppColors.alpha(AppColors.error, 12)
            border.width: 1
            border.color: AppColors.alpha(AppColors.error, 35)
            RowLayout {
                id: row
                anchors.centerIn: parent
                spacing: 8
                AppIcon { name: "call_missed"; size: 18; color: AppColors.error }
                AppText {
                    Layout.maximumWidth: line.width - 160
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
                onTapped: line.callBack()
            }
        }
    }

    Component {
        id: inviteCard
        CallInviteCard {
            callerName: line.callInvite.callerName ?? ""
            onAccepted: line.acceptInvite()
            onRejected: line.rejectInvite()
        }
    }
}
