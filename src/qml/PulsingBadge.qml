import QtQuick

// Draws attention to its child with a pulsing glow in `color` while `active`; inactive, the
// child shows unchanged. Turning active restarts the pulse from 0.
Item {
    id: badge

    default property Item child
    property color color: "#F59E0B"
    property bool active: false
    property int period: 1400
    property real borderRadius: 12

    // 0 to 1 and back over `period`, while active; 0 otherwise.
    readonly property real pulse: badge.active ? pulsing.value : 0

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    onChildChanged: if (child) child.parent = holder
    onActiveChanged: pulsing.restart()

    // Held where it is while nobody can see it; in steps while the user is idle.
    BreathingValue {
        id: pulsing
        halfPeriod: badge.period
        eased: false
        running: badge.active && badge.visible && badge.Window.active
    }

    BoxShadow {
        id: shadow
        anchors.fill: parent
        visible: badge.active && Effects.available(shadow)
        boxRadius: badge.borderRadius
        offsetY: 0
        blur: 6 + 8 * badge.pulse
        color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 0.35 + 0.4 * badge.pulse)
    }
    // Without shader effects a halo ring carries the pulse.
    Rectangle {
        objectName: "pulseHalo"
        visible: badge.active && !Effects.available(badge)
        anchors.fill: parent
        anchors.margins: -(2 + 3 * badge.pulse)
        radius: badge.borderRadius + 2 + 3 * badge.pulse
        color: "transparent"
        border.width: 2 + 2 * badge.pulse
        border.color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 0.35 + 0.4 * badge.pulse)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
