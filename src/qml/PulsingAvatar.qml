import QtQuick

// An avatar with a breathing ring and glow in `color`; much stronger and faster while the
// person speaks. The child is the avatar (a circle).
Item {
    id: avatar

    default property Item child
    property color color: "#3B82F6"
    property bool isSpeaking: false

    // Eased 0 to 1 and back: 400 ms each way while speaking, 1800 ms otherwise.
    readonly property real v: breathing.value
    readonly property real avatarSize: child ? Math.max(child.width, child.height) : 48
    readonly property real ringWidth: isSpeaking ? 3 : 2
    readonly property real ringGap: 3
    readonly property real ringRadius: avatarSize / 2 + ringGap + ringWidth

    implicitWidth: ringRadius * 2
    implicitHeight: ringRadius * 2

    onChildChanged: if (child) child.parent = centre
    onIsSpeakingChanged: breathing.restart()

    BreathingValue {
        id: breathing
        halfPeriod: avatar.isSpeaking ? 400 : 1800
        // Speaking is news, not decoration: it follows every frame even when nobody touches
        // the application.
        quietWhenIdle: !avatar.isSpeaking
        // Only while someone can see it.
        running: avatar.visible && avatar.Window.active
    }

    Item {
        anchors.fill: parent
        scale: avatar.isSpeaking ? 1 + 0.12 * avatar.v : 1

        GlowCircle {
            anchors.centerIn: parent
            innerRadius: avatar.ringRadius
            spread: avatar.isSpeaking ? 3 + 5 * avatar.v : 0.5 + 0.5 * avatar.v
            blur: avatar.isSpeaking ? 14 + 12 * avatar.v : 3 + 3 * avatar.v
            color: Qt.rgba(avatar.color.r, avatar.color.g, avatar.color.b,
                           avatar.isSpeaking ? 0.6 + 0.4 * avatar.v : 0.12 + 0.12 * avatar.v)
        }
        Rectangle {
            objectName: "avatarRing"
            anchors.centerIn: parent
            width: avatar.ringRadius * 2
            height: width
            radius: width / 2
            color: "transparent"
            border.width: avatar.ringWidth
            border.color: Qt.rgba(avatar.color.r, avatar.color.g, avatar.color.b,
                                  avatar.isSpeaking ? 0.8 + 0.2 * avatar.v : 0.25 + 0.15 * avatar.v)
        }
        Item {
            id: centre
            anchors.centerIn: parent
            width: avatar.avatarSize
            height: avatar.avatarSize
        }
    }
}
