pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// An invitation to a call in the conversation: Reject and Accept. The room's key stays with
// the controller; the card only asks.
Rectangle {
    id: card
    property string callerName
    signal accepted()
    signal rejected()

    objectName: "callInviteCard"
    implicitWidth: 300
    implicitHeight: column.implicitHeight + 24
    radius: 16
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: AppColors.alpha(AppColors.accent, 18) }
        GradientStop { position: 1; color: AppColors.alpha(AppColors.dark ? "#FBBF24" : "#D97706", 18) }
    }
    border.width: 1
    border.color: AppColors.alpha(AppColors.accent, 40)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            AppIcon { name: "call"; size: 18; color: AppColors.accent }
            AppText {
                text: L10n.dashboardIncomingCall + (card.callerName.length > 0 ? " · " + card.callerName : "")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
                elide: Text.ElideRight
                Layout.maximumWidth: 240
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Button {
                objectName: "rejectInvite"
                text: L10n.reject
                flat: true
                palette.buttonText: AppColors.error
                background: Rectangle {
                    radius: 18
                    color: "transparent"
                    border.width: 1
                    border.color: AppColors.error
                }
                onClicked: card.rejected()
            }
            Button {
                objectName: "acceptInvite"
                text: L10n.accept
                palette.buttonText: "white"
                background: Rectangle {
                    radius: 18
                    color: AppColors.accent
                }
                onClicked: card.accepted()
            }
        }
    }
}
