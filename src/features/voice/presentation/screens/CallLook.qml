pragma Singleton
import QtQuick
import OrvelId.Theme

// The call screen's own colours, and the two colour rules its parts share.
QtObject {
    readonly property color red: "#EF4444"
    readonly property color emerald: "#10B981"
    readonly property color green: "#22C55E"

    // A button on the plain card colour, or a see-through one, is drawn flat.
    function flat(colour: color): bool {
        return colour === AppColors.card || colour.a < 0.9
    }
    function tint(colour: color, percent: real): color {
        return Qt.rgba(colour.r, colour.g, colour.b, percent / 100)
    }
}
