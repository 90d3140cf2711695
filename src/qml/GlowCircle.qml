import QtQuick
import QtQuick.Shapes

// A soft circular glow around a circle of `innerRadius`: `color` from the circle's edge plus
// `spread`, fading out over `blur`. Drawn as a radial gradient, so it needs no shader effect.
Shape {
    id: glow

    property color color: "white"
    property real innerRadius: 48
    property real spread: 0
    property real blur: 12
    readonly property real outer: innerRadius + spread + blur

    width: outer * 2
    height: outer * 2

    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: glow.outer
            centerY: glow.outer
            centerRadius: glow.outer
            focalX: glow.outer
            focalY: glow.outer
            GradientStop { position: 0; color: glow.color }
            GradientStop {
                position: Math.max(0, Math.min(1, (glow.innerRadius + glow.spread) / glow.outer))
                color: glow.color
            }
            GradientStop { position: 1; color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, 0) }
        }
        startX: glow.outer * 2
        startY: glow.outer
        PathAngleArc {
            centerX: glow.outer
            centerY: glow.outer
            radiusX: glow.outer
            radiusY: glow.outer
            startAngle: 0
            sweepAngle: 360
        }
    }
}
