import QtQuick
import QtQuick.Shapes

// A rounded box filled with a two-colour linear gradient (an AppGradient or any object with
// start, end, from and to); drawn by both scene-graph renderers.
Shape {
    id: box

    property var appGradient
    property real radius: 12

    // Smooth corners on the GPU; the software renderer antialiases paths itself.
    layer.enabled: Effects.available(box)
    layer.samples: 4

    RoundedBoxPath {
        w: box.width
        h: box.height
        r: box.radius
        fillGradient: LinearGradient {
            x1: box.appGradient ? box.appGradient.from.x * box.width : 0
            y1: box.appGradient ? box.appGradient.from.y * box.height : 0
            x2: box.appGradient ? box.appGradient.to.x * box.width : box.width
            y2: box.appGradient ? box.appGradient.to.y * box.height : box.height
            GradientStop { position: 0; color: box.appGradient ? box.appGradient.start : "transparent" }
            GradientStop { position: 1; color: box.appGradient ? box.appGradient.end : "transparent" }
        }
    }
}
