pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.Messenger

// A room's pictures over the whole window on black: a pager with zoom (1 to 5, wheel or
// pinch), arrow keys and Esc, the page counter, sharing and saving the current picture.
Page {
    id: page
    objectName: "fullScreenImageGallery"

    property RoutePage routePage
    required property ImageGalleryViewModel viewModel

    focus: true
    background: Rectangle { color: "black" }

    function close() { if (page.routePage) page.routePage.close() }
    Keys.onEscapePressed: page.close()
    Keys.onLeftPressed: pager.decrementCurrentIndex()
    Keys.onRightPressed: pager.incrementCurrentIndex()

    Connections {
        target: page.viewModel
        function onNotice(text, error) { SnackBar.show(page, text, error) }
    }
    // Appears by fading in; the picture does not fly from the bubble.
    opacity: 0
    Component.onCompleted: {
        pager.positionViewAtIndex(page.viewModel.initialIndex, ListView.Beginning)
        pager.currentIndex = page.viewModel.initialIndex
        page.opacity = 1
        page.forceActiveFocus()
    }
    Behavior on opacity { NumberAnimation { duration: 200 } }

    ListView {
        id: pager
        objectName: "galleryPager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 200
        boundsBehavior: Flickable.StopAtBounds
        model: page.viewModel.imageUrls
        onCurrentIndexChanged: page.viewModel.currentIndex = pager.currentIndex
        interactive: true

        delegate: Flickable {
            id: zoomArea
            required property string modelData
            required property int index
            width: pager.width
            height: pager.height
            clip: true
            interactive: picture.scale > 1
            contentWidth: Math.max(width, picture.width * picture.scale)
            contentHeight: Math.max(height, picture.height * picture.scale)

            function zoomBy(factor) {
                picture.scale = Math.max(1, Math.min(5, picture.scale * factor))
            }

            Image {
                id: picture
                objectName: "galleryImage"
                width: zoomArea.width
                height: zoomArea.height
                x: (zoomArea.contentWidth - width) / 2
                y: (zoomArea.contentHeight - height) / 2
                source: zoomArea.modelData
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                transformOrigin: Item.Center
            }
            Spinner {
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: picture.status === Image.Loading
            }
            AppIcon {
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                name: "broken_image"
                size: 48
                color: "white"
            }
            PinchHandler {
                id: pinch
                property real last: 1
                target: null
                onActiveChanged: pinch.last = 1
                onScaleChanged: {
                    zoomArea.zoomBy(pinch.scale / pinch.last)
                    pinch.last = pinch.scale
                }
            }
            WheelHandler {
                onWheel: (event) => zoomArea.zoomBy(event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)
            }
        }
    }

    ToolButton {
        objectName: "galleryBack"
        x: 8
        y: 8
        onClicked: page.close()
        contentItem: AppIcon { name: "arrow_back"; size: 28; color: "white" }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 8
        ToolButton {
            objectName: "galleryShare"
            enabled: !page.viewModel.sharing
            onClicked: page.viewModel.share()
            contentItem: AppIcon { name: "share"; size: 24; color: "white" }
        }
        ToolButton {
            objectName: "gallerySave"
            enabled: !page.viewModel.saving
            onClicked: page.viewModel.save()
            contentItem: AppIcon { name: "download"; size: 24; color: "white" }
        }
    }
    Rectangle {
        objectName: "galleryCounter"
        visible: page.viewModel.counterText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: counter.implicitWidth + 24
        height: counter.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.6)
        AppText {
            id: counter
            anchors.centerIn: parent
            text: page.viewModel.counterText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
        }
    }
}
