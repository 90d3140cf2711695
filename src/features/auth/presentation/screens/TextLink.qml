import QtQuick
import OrvelId.Theme

// A line of text that acts as a link: primary colour, underlined on hover, a pointing hand.
// The primary is deepened in the light theme and paled in the dark one: the links stand on
// the sign-in pages' glass card, whose drifting tint leaves the plain primary under 4.5:1.
Text {
    id: link

    signal activated()

    textFormat: Text.PlainText
    color: AppColors.dark ? Qt.tint(AppColors.primary, "#b3ffffff")
                          : Qt.tint(AppColors.primary, "#4d000000")
    font.family: "Inter"
    font.pixelSize: 14
    font.weight: Font.Medium
    font.underline: area.containsMouse
    Accessible.role: Accessible.Link
    // Reached by Tab (the window's ring shows it); Space and Enter follow it as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: link.activated()
    Keys.onReturnPressed: link.activated()
    Keys.onEnterPressed: link.activated()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
