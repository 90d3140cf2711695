pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// One picture over the whole window on black: the file name as title, zoom with the wheel or
// a pinch, pan by dragging; a spinner while it loads and a broken-image icon when it fails.
Popup {
    id: viewer
    objectName: "fullScreenMediaView"

    property string imageUrl: ""
    property string title: ""

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }

    function show(url, name) {
        viewer.imageUrl = url
        viewer.title = name
        flick.resetZoom()
        viewer.open()
    }

    Item {
        anchors.fill: parent

        Flickable {
            id: flick
            anchors.fill: parent
            anchors.topMargin: bar.height
            clip: true
            contentWidth: Math.max(width, picture.width * picture.scale)
            contentHeight: Math.max(height, picture.height * picture.scale)

            function resetZoom() {
                picture.scale = 1
                flick.contentX = 0
                flick.contentY = 0
            }
            function zoomBy(factor) {
                picture.scale = Math.max(1, Math.min(5, picture.scale * factor))
            }

            Image {
                id: picture
                objectName: "fullScreenImage"
                width: flick.width
                height: flick.height
                x: (flick.contentWidth - width) / 2
                y: (flick.contentHeight - height) / 2
                source: viewer.imageUrl
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                transformOrigin: Item.Center
            }
            PinchHandler {
                id: pinch
                property real last: 1
                target: null
                onActiveChanged: pinch.last = 1
                onScaleChanged: {
                    flick.zoomBy(pinch.scale / pinch.last)
                    pinch.last = pinch.scale
                }
            }
            WheelHandler {
                onWheel: (event) => flick.zoomBy(event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)
            }
        }

        Spinner {
            anchors.centerIn: parent
            visible: picture.status === Image.Loading
            width: 32
            height: 32
        }
        AppIcon {
            anchors.centerIn: parent
            visible: picture.status === Image.Error || viewer.imageUrl.length === 0
            name: "broken_image"
            size: 48
            color: "white"
        }

        Rectangle {
            id: bar
            anchors.left: parent.left
            anchors.right: parent.right
            height: 56
            color: "black"
            ToolButton {
                id: close
                objectName: "fullScreenClose"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                onClicked: viewer.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: "white" }
            }
            AppText {
                anchors.left: close.right
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                text: viewer.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
