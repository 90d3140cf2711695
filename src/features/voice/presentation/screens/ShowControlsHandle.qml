pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Ui
import OrvelId.Voice

// Brings the hidden controls back. The controls hiding with the keyboard among them leave it
// here (not on nothing); Enter or Space here shows them and puts the keyboard back on the
// control it was on.
Rectangle {
    id: handle
    required property CallViewState view
    // The controls this handle brings back.
    property Item controls: null
    objectName: "callShowControls"
    width: 72
    height: 36
    radius: 18
    color: Qt.rgba(0, 0, 0, 0.55)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.24)
    AppIcon { anchors.centerIn: parent; name: "keyboard_arrow_up"; color: "white" }

    // The control among the controls that last had the keyboard, while the keyboard stays
    // with them (a control hidden with them hands the focus to nothing first).
    property Item held: null
    property bool heldRing: false
    function holds(scope, item) {
        for (let at = item; at; at = at.parent)
            if (at === scope)
                return true
        return false
    }
    Connections {
        target: handle.Window.window
        function onActiveFocusItemChanged() {
            const focused = handle.Window.activeFocusItem
            if (!focused || !handle.controls)
                return
            if (handle.holds(handle.controls, focused) && focused.visible) {
                handle.held = focused
                handle.heldRing = KeyboardFocus.shows(focused)
            } else if (focused.activeFocusOnTab && focused !== tap) {
                handle.held = null
            }
        }
    }
    // Shown as the controls hide: the keyboard among them comes here.
    onVisibleChanged: {
        if (handle.visible && handle.held)
            KeyboardFocus.give(tap, handle.heldRing)
    }

    TapArea {
        id: tap
        objectName: "callShowControlsTap"
        anchors.fill: parent
        onActivated: {
            const fromKeys = tap.activeFocus
            const ring = KeyboardFocus.shows(tap)
            handle.view.showControls()
            if (!fromKeys || !handle.controls)
                return
            const back = handle.held && handle.held.visible && handle.held.enabled
                ? handle.held : KeyboardFocus.firstStopIn(handle.controls)
            if (back)
                KeyboardFocus.give(back, ring)
        }
    }
}
