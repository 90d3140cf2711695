pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// The preview of the first address in a message: site, title, description and picture. It
// takes no space while loading or when the address has no preview.
Item {
    id: card

    property string url
    property bool isMe
    property ChatRoomController room

    readonly property bool shown: preview.hasPreview && !preview.loading
    readonly property color tint: card.isMe ? "white" : AppColors.accent

    objectName: "linkPreviewCard"
    visible: card.shown
    implicitWidth: card.shown ? Math.min(260, column.implicitWidth + 14) : 0
    implicitHeight: card.shown ? column.implicitHeight + 12 : 0

    LinkPreviewController {
        id: preview
        room: card.room
        url: card.url
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: AppColors.alpha(card.tint, 12)
    }
    Rectangle {
        width: 3
        height: parent.height
        radius: 1.5
        color: card.tint
    }
    ColumnLayout {
        id: column
        x: 10
        y: 6
        width: Math.min(246, card.width - 14)
        spacing: 2
        AppText {
            Layout.fillWidth: true
            visible: preview.siteName.length > 0
            text: preview.siteName
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: card.tint
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        AppText {
            objectName: "linkPreviewTitle"
            Layout.fillWidth: true
            visible: preview.title.length > 0
            text: preview.title
            font.pixelSize: 13
            font.weight: Font.Bold
            color: card.isMe ? "white" : AppColors.textPrimary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppText {
            Layout.fillWidth: true
            visible: preview.description.length > 0
            text: preview.description
            font.pixelSize: 12
            color: card.isMe ? Qt.rgba(1, 1, 1, 0.85) : AppColors.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        Image {
            Layout.preferredWidth: 244
            Layout.preferredHeight: status === Image.Ready && sourceSize.width > 0
                                    ? 244 * sourceSize.height / sourceSize.width : 0
            visible: status === Image.Ready
            source: preview.imageUrl
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
    }
    TapHandler { onTapped: preview.open() }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
