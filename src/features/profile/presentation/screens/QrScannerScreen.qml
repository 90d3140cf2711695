pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Profile

// The QR scanner: the camera fills the page, a frame marks the centre; the first profile
// address found opens that user's page.
Page {
    id: page
    objectName: "qrScannerScreen"

    property var routePage
    required property QrScannerViewModel viewModel

    background: Rectangle { color: "black" }

    header: ToolBar {
        background: Item {}
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: "white" }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.profileScanQrCode
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }

    VideoOutput {
        id: preview
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }

    Rectangle {
        objectName: "scannerFrame"
        visible: page.viewModel.cameraAvailable
        anchors.centerIn: parent
        width: 240
        height: 240
        radius: 16
        color: "transparent"
        border.width: 3
        border.color: Qt.rgba(1, 1, 1, 0.8)
    }

    ColumnLayout {
        objectName: "noCamera"
        visible: !page.viewModel.cameraAvailable
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "videocam_off"
            size: 48
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.qrNoCamera
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: "white"
        }
    }

    AppText {
        visible: page.viewModel.cameraAvailable
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        text: L10n.profilePointCamera
        textFormat: Text.PlainText
        color: "white"
    }

    Component.onCompleted: page.viewModel.start(preview)
}
