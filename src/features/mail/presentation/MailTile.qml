import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One message row: avatar letter, sender, subject, snippet, date and a paperclip. Swiping it
// from the end towards the start deletes it.
SwipeDelegate {
    id: tile

    required property var uid
    required property string sender
    required property string initial
    required property string subject
    required property string snippet
    required property string dateText
    required property bool seen
    required property bool hasAttachments

    signal opened()
    signal removed()

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 12
    hoverEnabled: true
    // Delegates take no Tab by default; a message is opened from the keyboard as well.
    focusPolicy: Qt.StrongFocus
    onClicked: tile.opened()
    swipe.onCompleted: tile.removed()

    background: Rectangle {
        color: tile.hovered ? AppColors.alpha(AppColors.primary, 6) : AppColors.background
    }

    swipe.right: Rectangle {
        anchors.fill: parent
        color: AppColors.error
        AppIcon {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "delete"
            size: 22
            color: "white"
        }
    }

    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            radius: 20
            color: AppColors.alpha(AppColors.primary, 15)
            CentredText {
                text: tile.initial
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppColors.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "tileSender"
                Layout.fillWidth: true
                text: tile.sender
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: tile.seen ? Font.Normal : Font.Bold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: tile.subject
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: tile.seen ? Font.Normal : Font.Bold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: tile.snippet
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            spacing: 4
            AppText {
                objectName: "tileDate"
                Layout.alignment: Qt.AlignRight
                text: tile.dateText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            AppIcon {
                Layout.alignment: Qt.AlignRight
                visible: tile.hasAttachments
                name: "attach_file"
                size: 16
                color: AppColors.textSecondary
            }
        }
    }
}
