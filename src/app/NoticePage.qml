import QtQuick
import QtQuick.Controls

// A plain page with one centred notice.
Page {
    id: page

    property var routePage

    objectName: "noticePage"

    Label {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, implicitWidth)
        text: page.routePage ? page.routePage.arguments.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
