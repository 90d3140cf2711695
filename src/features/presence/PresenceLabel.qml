import QtQuick
import OrvelId.Presence

// Another user's online state in one line ("online", "last seen 5 min ago", ...). Nothing
// (zero size) until the first answer.
Text {
    id: root

    property alias userId: presence.userId

    visible: presence.hasPresence
    width: visible ? implicitWidth : 0
    height: visible ? implicitHeight : 0
    text: presence.text
    textFormat: Text.PlainText
    maximumLineCount: 1
    elide: Text.ElideRight
    wrapMode: Text.NoWrap

    PresenceLabelModel {
        id: presence
        active: true
    }
}
