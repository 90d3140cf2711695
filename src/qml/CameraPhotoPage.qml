pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Ui

// The camera over the whole window: the live picture and the shutter, then the photo with
// "Retake" and "Use photo"; a camera that is missing, fails or does not answer shows why.
// The window's strip stays on top, and Escape closes only this page.
Popup {
    id: page
    objectName: "cameraPhotoPage"

    property CameraPhotoSession session: null
    readonly property int phase: page.session ? page.session.state : CameraPhotoSession.Starting

    parent: Overlay.overlay
    x: 0
    y: 0
    width: page.parent ? page.parent.width : 0
    height: page.parent ? page.parent.height : 0
    modal: true
    // Escape reaches the popup only while it holds the focus; without it the key went on to
    // the page below and left the chat.
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    background: Rectangle { color: "black" }
    // The session comes after the page is made: the live picture goes to it as soon as it is
    // there, before its camera starts.
    function bindPreview() {
        if (page.session)
            page.session.setPreview(viewfinder)
    }
    // A session that ended (its photo used) takes the page with it.
    onSessionChanged: {
        page.bindPreview()
        if (!page.session)
            page.close()
    }
    Component.onCompleted: page.bindPreview()
    onClosed: {
        if (page.session)
            page.session.close()
    }

    contentItem: Item {
        VideoOutput {
            id: viewfinder
            objectName: "cameraViewfinder"
            anchors.fill: parent
            visible: page.phase === CameraPhotoSession.Live || page.phase === CameraPhotoSession.Taking
            fillMode: VideoOutput.PreserveAspectFit
        }
        Image {
            objectName: "cameraPhotoPreview"
            anchors.fill: parent
            visible: page.phase === CameraPhotoSession.Preview
            source: page.session ? page.session.photoUrl : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        Spinner {
            anchors.centerIn: parent
            visible: page.phase === CameraPhotoSession.Starting || page.phase === CameraPhotoSession.Taking
            running: visible
            implicitWidth: 40
            implicitHeight: 40
        }
        ColumnLayout {
            objectName: "cameraFailure"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            visible: page.phase === CameraPhotoSession.Failed
            spacing: 16
            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "no_photography"
                size: 48
                color: "white"
            }
            AppText {
                objectName: "cameraFailureText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.session ? page.session.failureText : ""
                color: "white"
            }
            // The way back beside another try: nothing here waits for a camera that is not
            // there.
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                Button {
                    objectName: "cameraCancel"
                    text: L10n.cancel
                    onClicked: page.close()
                }
                Button {
                    objectName: "cameraRetry"
                    highlighted: true
                    text: L10n.retry
                    onClicked: page.session.start()
                }
            }
        }

        DesktopWindowChrome {
            id: chrome
            objectName: "cameraWindowChrome"
            // Over the shell, whose own strip this one covers; not a page of the navigator.
            pageStrip: false
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
        }

        ToolButton {
            objectName: "cameraClose"
            anchors.left: parent.left
            anchors.top: chrome.bottom
            anchors.margins: 16
            contentItem: AppIcon { name: "close"; size: 26; color: "white" }
            onClicked: page.close()
        }

        // The shutter while live; retake and use once the photo is taken.
        RoundButton {
            objectName: "cameraShutter"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            visible: page.phase === CameraPhotoSession.Live
            width: 72
            height: 72
            palette.button: "white"
            onClicked: page.session.shoot()
        }
        RowLayout {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            visible: page.phase === CameraPhotoSession.Preview
            spacing: 24
            Button {
                objectName: "cameraRetake"
                flat: false
                text: L10n.chatCameraRetake
                onClicked: page.session.retake()
            }
            Button {
                objectName: "cameraUse"
                text: L10n.chatCameraUse
                highlighted: true
                onClicked: page.session.use()
            }
        }
    }
}
