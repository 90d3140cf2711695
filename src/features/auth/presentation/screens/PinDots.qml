pragma ComponentBehavior: Bound
import QtQuick
import OrvelId.Theme

// How many of the PIN's digits are entered: a row of circles, the first `filled` of them full.
Row {
    id: dots

    property int length: 4
    property int filled: 0

    spacing: 16

    Repeater {
        model: dots.length
        Rectangle {
            id: dot
            required property int index
            readonly property bool full: dot.index < dots.filled
            objectName: "pinDot" + dot.index
            width: 16
            height: 16
            radius: 8
            color: dot.full ? AppColors.primary : "transparent"
            border.width: 2
            border.color: dot.full ? AppColors.primary : AppColors.textSecondary
            Behavior on color { ColorAnimation { duration: 120 } }
        }
    }
}
