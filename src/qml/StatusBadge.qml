import QtQuick

// A status pill: the text in `color`, 12 px semi-bold, on the colour at 12 % with a 30 %
// outline, corners 20.
Item {
    id: badge

    property string text
    property color color: "#22C55E"

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, Math.round(0.12 * 255) / 255)
        border.width: 1
        border.color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b,
                              Math.round(0.30 * 255) / 255)
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        color: badge.color
        font.family: "Inter"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
