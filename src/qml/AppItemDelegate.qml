import QtQuick
import QtQuick.Controls

// An entry of a list or sheet. Tab reaches it, as it reaches every control of the client (Qt's
// own delegates take no focus at all); a click leaves the keyboard focus where it was, in a
// field being typed into, say.
ItemDelegate {
    focusPolicy: Qt.TabFocus
}
