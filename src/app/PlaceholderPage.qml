import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.L10n

// A screen whose view has not arrived yet: its name and what it was opened with.
Page {
    id: page

    property var routePage

    objectName: "placeholder:" + (page.routePage ? page.routePage.screen : "")

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "screenName"
                Layout.fillWidth: true
                text: page.routePage ? page.routePage.screen : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 28
                font.bold: true
            }
            Button {
                objectName: "closeButton"
                visible: !!page.routePage && page.routePage.router.canPop
                text: L10n.voiceClose
                onClicked: page.routePage.close()
            }
        }
        Label {
            Layout.fillWidth: true
            text: page.routePage ? page.routePage.location : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            opacity: 0.7
        }
        Label {
            objectName: "screenArguments"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: page.routePage ? page.routePage.argumentsText : ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            verticalAlignment: Text.AlignTop
            font.family: "monospace"
        }
    }
}
