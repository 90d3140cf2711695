import QtQuick
import OrvelId.Ui

// A value that breathes: 0 to 1 and back without end, `halfPeriod` ms each way, eased in and
// out (a sine) unless `eased` is false. It follows every frame while the user is about; once
// nobody has touched the application for a while, or no window of it is active
// (UserActivity.idle), it holds where it is when `quietWhenIdle` is set, so a page nobody
// looks at renders no frame at all; the next input resumes it from there. It also stands
// still while `running` is false; owners pass whether they are seen, e.g.
// `item.visible && item.Window.active`.
QtObject {
    id: breath

    property int halfPeriod: 1800
    property bool running: false
    // A sine ease in and out; false: linear.
    property bool eased: true
    property bool quietWhenIdle: true
    // 0 to 1 and back.
    readonly property real value: breath.eased ? (1 - Math.cos(Math.PI * breath.linear)) / 2 : breath.linear
    readonly property real linear: breath.phase <= 1 ? breath.phase : 2 - breath.phase
    readonly property bool held: breath.quietWhenIdle && UserActivity.idle

    // 0 to 2 over one breath (in and out), then again from 0.
    property real phase: 0

    readonly property bool moving: breath.running && !breath.held
    onMovingChanged: breath.moving ? breath.resume() : breath.smooth.stop()
    Component.onCompleted: if (breath.moving) breath.resume()

    function restart() {
        breath.phase = 0
        if (breath.moving)
            breath.resume()
    }
    // On from where the value was held, to the end of this breath; the next starts from 0.
    function resume() {
        breath.smooth.stop()
        breath.smooth.from = breath.phase
        breath.smooth.duration = Math.max(1, (2 - breath.phase) * breath.halfPeriod)
        breath.smooth.start()
    }

    readonly property NumberAnimation smooth: NumberAnimation {
        target: breath
        property: "phase"
        to: 2
        onFinished: {
            breath.phase = 0
            if (breath.moving)
                breath.resume()
        }
    }
}
