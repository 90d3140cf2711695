import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One public channel of the directory: avatar, name, description, subscribers, and Subscribe
// or Open at the end. The whole card opens the channel.
Rectangle {
    id: card

    required property string rowId
    required property string name
    required property string letter
    required property string description
    required property string subscribersText
    required property bool subscribed
    required property string avatarUrl
    signal opened()
    signal subscribeRequested()

    implicitHeight: Math.max(76, content.implicitHeight + 24)
    radius: 12
    color: AppColors.card

    TapArea {
        anchors.fill: parent
        onActivated: card.opened()
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: AppColors.alpha(AppColors.primary, 20)
            clip: true
            CentredText {
                visible: avatar.status !== Image.Ready
                text: card.letter
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 18
                color: AppColors.primary
            }
            Image {
                id: avatar
                anchors.fill: parent
                visible: card.avatarUrl.length > 0 && avatar.status === Image.Ready
                source: card.avatarUrl
                sourceSize.width: 88
                sourceSize.height: 88
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                visible: card.description.length > 0
                text: card.description
                textFormat: Text.PlainText
                font.pixelSize: 13
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: AppColors.textSecondary
            }
            AppText {
                objectName: "channelSubscribers_" + card.rowId
                text: card.subscribersText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
        }
        Button {
            objectName: (card.subscribed ? "channelOpen_" : "channelSubscribe_") + card.rowId
            implicitHeight: 36
            text: card.subscribed ? L10n.channelsOpen : L10n.channelsSubscribe
            onClicked: card.subscribed ? card.opened() : card.subscribeRequested()
            background: Rectangle {
                radius: 8
                color: card.subscribed ? "transparent" : AppColors.primary
                border.width: card.subscribed ? 1 : 0
                border.color: AppColors.primary
            }
            contentItem: Text {
                text: card.subscribed ? L10n.channelsOpen : L10n.channelsSubscribe
                textFormat: Text.PlainText
                font.weight: Font.Medium
                color: card.subscribed ? AppColors.primary : "black"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                leftPadding: 8
                rightPadding: 8
            }
        }
    }
}
