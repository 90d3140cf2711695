import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A small pill with a diagonal gradient, a white icon and a white bold label.
Rectangle {
    id: badge

    property string icon
    property string label
    property color from
    property color to

    implicitWidth: content.implicitWidth + 14
    implicitHeight: 22
    radius: 11
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: badge.from }
        GradientStop { position: 1; color: badge.to }
    }
    RowLayout {
        id: content
        anchors.centerIn: parent
        spacing: 4
        AppIcon { name: badge.icon; size: 12; color: "white" }
        AppText {
            text: badge.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Bold
            color: "white"
        }
    }
}
