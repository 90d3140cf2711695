import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.L10n

// Shown when start-up cannot go on: what went wrong, and the way out.
ApplicationWindow {
    id: win

    required property string message
    signal quitRequested()

    objectName: "fatalErrorWindow"
    title: "Orvel ID"
    width: 520
    height: 240
    visible: true

    onClosing: function (close) {
        close.accepted = false
        win.quitRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: L10n.startupFailed
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            objectName: "errorMessage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: win.message
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            verticalAlignment: Text.AlignTop
        }
        Button {
            objectName: "quitButton"
            Layout.alignment: Qt.AlignRight
            text: L10n.quit
            onClicked: win.quitRequested()
        }
    }
}
