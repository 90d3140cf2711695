import QtQuick
import Qt5Compat.GraphicalEffects

// The lit look of a filled round control: a radial gradient lit from the upper left and a
// glow in its colour. Fills its parent circle's geometry.
Item {
    id: look
    property color color: "red"
    property bool large: false

    RectangularGlow {
        anchors.fill: parent
        glowRadius: look.large ? 11 : 7
        spread: look.large ? 0.2 : 0.1
        cornerRadius: look.width / 2 + glowRadius
        color: Qt.rgba(look.color.r, look.color.g, look.color.b, 0.5)
    }
    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: look.color
    }
    RadialGradient {
        anchors.fill: parent
        source: disc
        horizontalOffset: -0.3 * look.width / 2
        verticalOffset: -0.4 * look.height / 2
        horizontalRadius: 1.1 * look.width / 2
        verticalRadius: 1.1 * look.height / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.lighter(look.color, 1.18) }
            GradientStop { position: 0.55; color: look.color }
            GradientStop { position: 1.0; color: Qt.darker(look.color, 1.43) }
        }
    }
}
