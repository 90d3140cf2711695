import QtQuick

// A click target that the keyboard reaches too: Tab stops on it (the window's focus ring
// shows where), and Space, Enter or Return act as a click does. For rows, chips and icons
// drawn by hand, which a plain MouseArea leaves to the mouse alone.
MouseArea {
    id: area

    signal activated()

    cursorShape: Qt.PointingHandCursor
    // Kept while focused: Qt refuses to drop a focused item from the Tab order (a warning), and
    // takes the focus off a disabled item itself.
    activeFocusOnTab: area.enabled || area.activeFocus
    onClicked: area.activated()
    Keys.onSpacePressed: area.activated()
    Keys.onReturnPressed: area.activated()
    Keys.onEnterPressed: area.activated()
}
