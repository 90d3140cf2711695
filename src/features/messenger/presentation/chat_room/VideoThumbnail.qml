pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// A video's picture: the server's thumbnail when it loads, else a dark box with a camera
// icon; a play mark over either.
Item {
    id: thumb

    property string thumbnailUrl: ""
    // The first frame of the clip itself, for videos sent without a thumbnail.
    property VideoThumbnailLoader loader: null
    property bool round: false

    // Whenever a loader comes: the bubble may get its room's media, or a new loader for the
    // message's final size, after it was made (a first frame that never started spun for good).
    function startLoading() {
        if (thumb.thumbnailUrl.length === 0 && thumb.loader)
            thumb.loader.load()
    }
    Component.onCompleted: thumb.startLoading()
    onLoaderChanged: thumb.startLoading()
    onThumbnailUrlChanged: thumb.startLoading()
    signal tapped()

    Rectangle {
        id: box
        anchors.fill: parent
        radius: thumb.round ? width / 2 : 12
        color: "#263238"
        clip: true
        Image {
            id: picture
            anchors.fill: parent
            visible: status === Image.Ready && !thumb.round
            source: thumb.thumbnailUrl.length > 0 ? thumb.thumbnailUrl
                    : thumb.loader ? thumb.loader.source : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        AppIcon {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -30
            visible: (picture.status !== Image.Ready || thumb.round) && !thumb.loading
            name: "videocam"
            size: 28
            color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.55)
        AppIcon {
            anchors.centerIn: parent
            name: "play_arrow"
            size: 30
            color: "white"
        }
    }
    readonly property bool loading: thumb.thumbnailUrl.length === 0 && !!thumb.loader && !thumb.loader.done
    Spinner {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -30
        width: 20
        height: 20
        visible: thumb.loading
    }
    TapHandler {
        onTapped: thumb.tapped()
    }
}
