pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// A message's picture, video, voice note or document inside its bubble (a video note has no
// bubble: VideoNoteMessage).
Item {
    id: content

    // ContentKind: 2 picture, 3 video, 4 voice note, 5 document.
    required property int kind
    required property string messageId
    required property string fileUrl
    required property string fileName
    required property int fileSize
    required property string thumbnailUrl
    required property bool isMe
    property ChatRoomMedia media: null
    property real maxWidth: 260

    implicitWidth: body.implicitWidth
    implicitHeight: body.implicitHeight

    // What a click on it does, for the keyboard: false when a click does nothing (a picture
    // that never loads).
    function activate(): bool {
        if (!content.media || !body.item)
            return false
        if (content.kind === 2) {
            const access = body.item["access"]
            if (access === ChatRoomMedia.LoadsAfterClick)
                content.media.allowPicture(content.fileUrl, content.thumbnailUrl)
            else if (access === ChatRoomMedia.LoadsNow)
                content.media.openImage(content.messageId)
            return access !== ChatRoomMedia.NeverLoads
        }
        if (content.kind === 3)
            content.media.openVideo(content.fileUrl, content.fileSize)
        else if (content.kind === 4)
            (body.item as AudioMessagePlayer).toggle()
        else if (content.kind === 5)
            (body.item as DocumentBubble).open()
        return true
    }

    ComponentHost {
        id: body
        anchors.fill: parent
        component: content.kind === 2 ? picture
                       : content.kind === 3 ? video
                       : content.kind === 4 ? voice
                       : content.kind === 5 ? documentBody : null
    }

    Component {
        id: picture
        Item {
            id: pictureBox
            objectName: "messageImage"
            // The sender's own picture shows from its local copy; another host's picture waits
            // for a click; a local address never loads.
            readonly property string localCopy: content.media ? content.media.localPicture(content.fileUrl) : ""
            readonly property string address: pictureBox.localCopy.length > 0 ? pictureBox.localCopy
                                              : content.thumbnailUrl.length > 0 ? content.thumbnailUrl : content.fileUrl
            // What is drawn (read by tests): the picture's source and its Image status.
            readonly property url shownSource: image.source
            readonly property int pictureStatus: image.status
            readonly property int access: pictureBox.localCopy.length > 0 ? ChatRoomMedia.LoadsNow
                                          : content.media
                                            ? content.media.mediaAccess(pictureBox.address, content.media.mediaRevision)
                                            : ChatRoomMedia.NeverLoads
            implicitWidth: Math.min(content.maxWidth, 240)
            // The same before and after the picture comes (it is cropped to fill), so a row
            // keeps its height and the list does not move under the reader.
            implicitHeight: 160
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: AppColors.alpha(AppColors.textSecondary, 30)
            }
            Image {
                id: image
                anchors.fill: parent
                source: pictureBox.access === ChatRoomMedia.LoadsNow ? pictureBox.address : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                smooth: true
            }
            Spinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: image.status === Image.Loading
                color: AppColors.accent
            }
            AppIcon {
                anchors.centerIn: parent
                visible: image.status === Image.Error || pictureBox.access === ChatRoomMedia.NeverLoads
                name: "broken_image"
                size: 32
                color: AppColors.textSecondary
            }
            AppText {
                objectName: "pictureHold"
                anchors.fill: parent
                anchors.margins: 12
                visible: pictureBox.access !== ChatRoomMedia.LoadsNow
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: pictureBox.access === ChatRoomMedia.NeverLoads ? Text.AlignBottom : Text.AlignVCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.underline: pictureBox.access === ChatRoomMedia.LoadsAfterClick
                color: pictureBox.access === ChatRoomMedia.LoadsAfterClick ? AppColors.accent : AppColors.textSecondary
                text: pictureBox.access === ChatRoomMedia.LoadsAfterClick
                      ? L10n.chatLoadPicture(content.media ? content.media.mediaHost(pictureBox.address) : "") + L10n.retranslate
                      : L10n.chatPictureRefused
            }
            TapHandler {
                onTapped: {
                    if (!content.media)
                        return
                    if (pictureBox.access === ChatRoomMedia.LoadsAfterClick)
                        content.media.allowPicture(content.fileUrl, content.thumbnailUrl)
                    else if (pictureBox.access === ChatRoomMedia.LoadsNow)
                        content.media.openImage(content.messageId)
                }
            }
        }
    }

    Component {
        id: video
        VideoThumbnail {
            objectName: "messageVideo"
            implicitWidth: Math.min(content.maxWidth, 240)
            implicitHeight: 160
            thumbnailUrl: content.media && content.media.mediaAccess(content.thumbnailUrl, content.media.mediaRevision) === ChatRoomMedia.LoadsNow
                          ? content.thumbnailUrl : ""
            loader: content.media && content.thumbnailUrl.length === 0 ? content.media.videoThumbnail(content.fileUrl, content.fileSize) : null
            onTapped: if (content.media) content.media.openVideo(content.fileUrl, content.fileSize)
        }
    }

    Component {
        id: voice
        AudioMessagePlayer {
            objectName: "voiceNote"
            isMe: content.isMe
            player: content.media ? content.media.voicePlayer(content.fileUrl, content.messageId) : null
        }
    }

    Component {
        id: documentBody
        DocumentBubble {
            objectName: "documentBubble"
            isMe: content.isMe
            opener: content.media ? content.media.document(content.fileUrl, content.fileName, content.fileSize) : null
        }
    }
}
