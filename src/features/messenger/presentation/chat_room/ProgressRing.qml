pragma ComponentBehavior: Bound

import QtQuick

// A thin ring filled clockwise from the top to `value` (0..1).
Canvas {
    id: ring

    property real value: 0
    property color color: "white"
    property real lineWidth: 3

    onValueChanged: ring.requestPaint()
    onColorChanged: ring.requestPaint()
    onPaint: {
        const ctx = ring.getContext("2d")
        ctx.reset()
        const r = Math.min(ring.width, ring.height) / 2 - ring.lineWidth
        ctx.lineWidth = ring.lineWidth
        ctx.strokeStyle = ring.color
        ctx.beginPath()
        ctx.arc(ring.width / 2, ring.height / 2, r, -Math.PI / 2,
                -Math.PI / 2 + 2 * Math.PI * Math.max(0, Math.min(1, ring.value)))
        ctx.stroke()
    }
}
