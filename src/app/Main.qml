import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Orvel ID"
    width: 1100
    height: 720
    visible: true

    Label {
        anchors.centerIn: parent
        text: "Orvel ID"
        font.pixelSize: 32
    }
}
