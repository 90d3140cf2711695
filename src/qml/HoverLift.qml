import QtQuick
import OrvelId.Theme

// Lifts its child by `lift` px with a soft shadow while the pointer is over it; both ease
// away when it leaves. The pointer shape stays as it is.
Item {
    id: hover

    default property Item child
    property real lift: 2
    property color shadowColor: AppColors.primary
    property int duration: 180
    property real radius: 12

    readonly property bool hovered: handler.hovered
    property real amount: handler.hovered ? 1 : 0
    Behavior on amount {
        NumberAnimation { duration: hover.duration; easing.type: Easing.OutCubic }
    }

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    onChildChanged: if (child) { child.parent = holder; child.anchors.fill = holder }

    HoverHandler {
        id: handler
    }
    Item {
        id: holder
        width: hover.width
        height: hover.height
        y: -hover.lift * hover.amount

        BoxShadow {
            anchors.fill: parent
            z: -1
            opacity: hover.amount
            boxRadius: hover.radius
            blur: 24
            offsetY: 8
            color: Qt.rgba(hover.shadowColor.r, hover.shadowColor.g, hover.shadowColor.b, 0.35)
        }
    }
}
