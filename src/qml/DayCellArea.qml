import QtQuick

// A day of a month grid. A click picks it. The keyboard reaches the grid once, at its current
// day (`tabStop`): the arrow keys ask to move a day or a week (`moved`, the grid decides where
// that lands and moves the focus there), PageUp and PageDown a month (`paged`), and Space or
// Enter pick the day as a click does. Left and Right follow the grid's mirroring.
TapArea {
    id: area

    property bool tabStop: false

    signal moved(int days)
    signal paged(int months)

    // Kept while focused: Qt refuses to take a focused item out of the Tab order (a click on
    // another day moved the grid's stop away from the day holding the focus).
    activeFocusOnTab: (area.enabled && area.tabStop) || area.activeFocus
    Accessible.role: Accessible.Button
    Keys.onLeftPressed: area.moved(area.LayoutMirroring.enabled ? 1 : -1)
    Keys.onRightPressed: area.moved(area.LayoutMirroring.enabled ? -1 : 1)
    Keys.onUpPressed: area.moved(-7)
    Keys.onDownPressed: area.moved(7)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
            area.paged(event.key === Qt.Key_PageUp ? -1 : 1)
            event.accepted = true
        }
    }
}
