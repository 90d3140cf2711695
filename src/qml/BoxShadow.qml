import QtQuick
import Qt5Compat.GraphicalEffects

// A soft shadow under a rounded box: place it as a sibling behind the box, same geometry.
RectangularGlow {
    id: shadow

    property real blur: 16
    property real offsetX: 0
    property real offsetY: 4
    property real boxRadius: 12

    visible: Effects.available(shadow) && shadow.color.a > 0
    transform: Translate { x: shadow.offsetX; y: shadow.offsetY }
    glowRadius: shadow.blur / 2
    spread: 0
    cornerRadius: shadow.boxRadius + shadow.glowRadius
}
