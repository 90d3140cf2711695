import QtQuick
import OrvelId.Presence

// Another user's online state in one line ("online", "last seen 5 min ago", ...). Nothing
// (zero size) until the first answer.
Text {
    id: root

    property alias userId: presence.userId

    // The width follows the text (an empty one when hidden) unless a layout sets it: a width
    // bound to the implicit width of an eliding text loops.
    visible: presence.hasPresence
    height: visible ? implicitHeight : 0
    text: presence.hasPresence ? presence.text : ""
    textFormat: Text.PlainText
    maximumLineCount: 1
    elide: Text.ElideRight
    wrapMode: Text.NoWrap

    PresenceLabelModel {
        id: presence
        active: true
    }
}
