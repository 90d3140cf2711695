import QtQuick
import QtQuick.Shapes

// A small circular progress indicator: a three-quarter arc turning once a second.
Item {
    id: spinner

    property color color: "white"
    property real strokeWidth: 2
    property bool running: true

    implicitWidth: 20
    implicitHeight: 20

    Shape {
        anchors.fill: parent
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible && spinner.Window.active
        }
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (spinner.width - spinner.strokeWidth) / 2
                radiusY: radiusX
                startAngle: -90
                sweepAngle: 270
            }
        }
    }
}
