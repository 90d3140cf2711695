import QtQuick
import OrvelId.Presence

// Another user's online state in one line ("online", "last seen 5 min ago", ...). Hidden
// until the first answer; callers give it no room then.
Text {
    id: root

    property alias userId: presence.userId

    // The size follows the text unless a layout sets it: a width or height bound to the
    // implicit size of an eliding text loops.
    visible: presence.hasPresence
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
