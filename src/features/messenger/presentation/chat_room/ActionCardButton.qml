pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// One answer a bot offers: a full-width button in the label's colour with its icon.
Rectangle {
    id: button

    property string label

    signal tapped()

    objectName: "botAction:" + button.label
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 24
    radius: 12
    color: RoomContentRules.actionColor(button.label)

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "white"
        opacity: tap.pressed ? 0.18 : (hover.hovered ? 0.08 : 0)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 10
        Rectangle {
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: Qt.rgba(1, 1, 1, 0.25)
            AppIcon {
                anchors.centerIn: parent
                name: RoomContentRules.actionIcon(button.label)
                size: 16
                color: "white"
            }
        }
        AppText {
            Layout.fillWidth: true
            text: button.label
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: "white"
        }
        AppIcon { name: "chevron_right"; size: 20; color: "white" }
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        id: tap
        onTapped: button.tapped()
    }
}
