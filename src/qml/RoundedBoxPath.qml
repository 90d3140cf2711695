import QtQuick
import QtQuick.Shapes

// A rounded rectangle as a shape path (Qt 6.4 has no PathRectangle).
ShapePath {
    id: path

    property real w: 0
    property real h: 0
    property real r: 0
    readonly property real rr: Math.max(0, Math.min(path.r, path.w / 2, path.h / 2))

    strokeWidth: -1
    startX: path.rr
    startY: 0
    PathLine { x: path.w - path.rr; y: 0 }
    PathArc { x: path.w; y: path.rr; radiusX: path.rr; radiusY: path.rr }
    PathLine { x: path.w; y: path.h - path.rr }
    PathArc { x: path.w - path.rr; y: path.h; radiusX: path.rr; radiusY: path.rr }
    PathLine { x: path.rr; y: path.h }
    PathArc { x: 0; y: path.h - path.rr; radiusX: path.rr; radiusY: path.rr }
    PathLine { x: 0; y: path.rr }
    PathArc { x: path.rr; y: 0; radiusX: path.rr; radiusY: path.rr }
}
