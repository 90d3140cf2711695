import QtQuick
import OrvelId.Ui

// A value that breathes: 0 to 1 and back without end, `halfPeriod` ms each way, eased in and
// out (a sine) unless `eased` is false. It follows every frame while the user is about; once
// nobody has touched the application for a while (UserActivity.idle) and `quietWhenIdle` is
// set, it moves in steps `idleStepMs` apart instead: each step repaints what the value draws,
// and an ambient breath looks alike at a few steps a second, so an idle page does not redraw
// the window at the screen's rate. It stands still (where it was) while `running` is false;
// owners pass whether they are seen, e.g. `item.visible && item.Window.active`.
QtObject {
    id: breath

    property int halfPeriod: 1800
    property bool running: false
    // A sine ease in and out; false: linear.
    property bool eased: true
    property bool quietWhenIdle: true
    property int idleStepMs: 250
    // 0 to 1 and back.
    readonly property real value: breath.eased ? (1 - Math.cos(Math.PI * breath.linear)) / 2 : breath.linear
    readonly property real linear: breath.phase <= 1 ? breath.phase : 2 - breath.phase
    readonly property bool stepped: breath.quietWhenIdle && UserActivity.idle

    // 0 to 2 over one breath (in and out), then again from 0.
    property real phase: 0

    function restart() {
        breath.phase = 0
        if (smooth.running)
            smooth.restart()
    }

    readonly property NumberAnimation smooth: NumberAnimation {
        target: breath
        property: "phase"
        from: 0
        to: 2
        duration: 2 * breath.halfPeriod
        loops: Animation.Infinite
        running: breath.running && !breath.stepped
    }
    readonly property Timer stepper: Timer {
        interval: Math.max(1, breath.idleStepMs)
        repeat: true
        running: breath.running && breath.stepped
        onTriggered: breath.phase = (breath.phase + interval / breath.halfPeriod) % 2
    }
}
