import QtQuick
import OrvelId.Ui

// A soft shadow under a rounded box: place it as a sibling behind the box, same geometry.
// The glow is loaded only where shader effects are drawn: the effects module (and the shader
// compiler under it, several MiB) stays out of a process whose renderer cannot draw it.
Item {
    id: shadow

    property color color: "white"
    property real blur: 16
    property real offsetX: 0
    property real offsetY: 4
    property real boxRadius: 12

    Loader {
        id: glow
        objectName: "boxShadowGlow"
        anchors.fill: parent
        active: Effects.available(shadow) && shadow.color.a > 0
        source: "BoxShadowGlow.qml"
    }
    Binding {
        target: glow.item
        property: "shadow"
        value: shadow
        when: glow.status === Loader.Ready
    }
}
