import QtQuick
import OrvelId.Theme

// A line of text that acts as a link: primary colour, underlined on hover, a pointing hand.
Text {
    id: link

    signal activated()

    textFormat: Text.PlainText
    color: AppColors.primary
    font.family: "Inter"
    font.pixelSize: 14
    font.weight: Font.Medium
    font.underline: area.containsMouse
    Accessible.role: Accessible.Link

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
