import QtQuick
import Qt5Compat.GraphicalEffects

// The glow of a BoxShadow, which loads it only where shader effects are drawn.
RectangularGlow {
    id: glow

    property Item shadow

    color: glow.shadow ? glow.shadow.color : "transparent"
    transform: Translate {
        x: glow.shadow ? glow.shadow.offsetX : 0
        y: glow.shadow ? glow.shadow.offsetY : 0
    }
    glowRadius: glow.shadow ? glow.shadow.blur / 2 : 0
    spread: 0
    cornerRadius: glow.shadow ? glow.shadow.boxRadius + glow.glowRadius : 0
}
