pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// What stands at the bottom of a channel: the composer for owners and admins, the subscribed
// bar with its way out, or the subscribe button.
Item {
    id: bar
    objectName: "channelBar"

    required property ChatRoomTools tools
    property Component composer: null
    signal unsubscribeAsked()

    implicitHeight: bar.tools.channelBarMode === ChatRoomTools.ChannelComposer
                    ? composerLoader.implicitHeight : 64

    Loader {
        id: composerLoader
        anchors.left: parent.left
        anchors.right: parent.right
        active: bar.tools.channelBarMode === ChatRoomTools.ChannelComposer && !!bar.composer
        sourceComponent: bar.composer
    }
    RowLayout {
        objectName: "subscribedBar"
        anchors.fill: parent
        anchors.margins: 12
        visible: bar.tools.channelBarMode === ChatRoomTools.ChannelSubscribed
        spacing: 10
        AppIcon { name: "notifications"; size: 20; color: AppColors.textSecondary }
        AppText {
            Layout.fillWidth: true
            text: L10n.channelsSubscribedLabel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppColors.textPrimary
        }
        Button {
            objectName: "channelUnsubscribe"
            text: L10n.channelsUnsubscribe
            flat: true
            palette.buttonText: AppColors.error
            onClicked: bar.unsubscribeAsked()
        }
    }
    Button {
        objectName: "channelSubscribe"
        anchors.fill: parent
        anchors.margins: 10
        visible: bar.tools.channelBarMode === ChatRoomTools.ChannelSubscribe
        onClicked: bar.tools.subscribeChannel()
        background: Rectangle { radius: 24; color: AppColors.accent }
        contentItem: Row {
            spacing: 8
            anchors.centerIn: parent
            AppIcon { name: "add"; size: 20; color: "white" }
            AppText {
                text: L10n.channelsSubscribe
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
        }
    }
}
