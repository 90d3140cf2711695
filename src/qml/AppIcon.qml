import QtQuick
import OrvelId.Theme

// A Material icon by name, drawn from the bundled icon font. Icons that point along the line
// (back, forward, chevrons, send, reply) turn round in a right-to-left layout.
Text {
    id: icon

    property string name
    property real size: 24
    readonly property bool mirrored: icon.LayoutMirroring.enabled && icon.pointsAlongLine(icon.name)

    // Icons that point along the line of text, turned round in right to left.
    readonly property var alongLine: ["arrow_back", "arrow_forward", "arrow_back_ios",
        "arrow_forward_ios", "chevron_left", "chevron_right", "navigate_before", "navigate_next",
        "keyboard_arrow_left", "keyboard_arrow_right", "first_page", "last_page", "send", "reply",
        "forward", "logout", "login", "call_made", "call_received", "call_missed",
        "call_missed_outgoing", "open_in_new"]

    function pointsAlongLine(name) {
        return icon.alongLine.indexOf(name) >= 0
    }

    text: AppColors.icon(name)
    textFormat: Text.PlainText
    font.family: AppColors.iconFamily
    font.pixelSize: size
    color: AppColors.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    transform: Scale {
        origin.x: icon.width / 2
        xScale: icon.mirrored ? -1 : 1
    }
}
