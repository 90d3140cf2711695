import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A section's page in the tests: its name, where it was opened, and a text field.
Page {
    id: page

    property var routePage

    objectName: "page:" + (page.routePage ? page.routePage.screen : "")
    background: null

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        Label {
            text: page.routePage ? page.routePage.screen : ""
            textFormat: Text.PlainText
            font.pixelSize: 28
            font.bold: true
        }
        Label {
            text: page.routePage ? page.routePage.location : ""
            textFormat: Text.PlainText
            opacity: 0.7
        }
        TextField {
            objectName: "field"
            Layout.preferredWidth: 320
            text: "hello world"
        }
        Item { Layout.fillHeight: true }
    }
}
