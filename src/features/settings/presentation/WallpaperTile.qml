import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// One choice of the wallpaper picker: its picture or pattern in a rounded frame, an optional
// label band, and the primary frame and check badge when selected.
Item {
    id: tile

    property bool selected
    property string label
    default property alias content: clip.data

    signal tapped()

    Rectangle {
        id: clip
        anchors.fill: parent
        radius: 16
        clip: true
        color: AppColors.card
        layer.enabled: true
    }
    Rectangle {
        visible: tile.label.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: labelText.implicitHeight + 16
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.4)
        Rectangle {
            // squares the band's top corners
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 16
            color: parent.color
        }
        AppText {
            id: labelText
            anchors.centerIn: parent
            text: tile.label
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    BoxShadow {
        anchors.fill: parent
        visible: tile.selected && Effects.available(tile)
        boxRadius: 16
        offsetY: 0
        blur: 14
        color: AppColors.alpha(AppColors.primary, 55)
        z: -1
    }
    Rectangle {
        anchors.fill: parent
        visible: tile.selected
        radius: 16
        color: "transparent"
        border.width: 3
        border.color: AppColors.primary
    }
    Rectangle {
        objectName: "checkBadge"
        visible: tile.selected
        width: 28
        height: 28
        radius: 14
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        gradient: Gradient {
            GradientStop { position: 0; color: AppColors.primary }
            GradientStop { position: 1; color: AppColors.primaryDark }
        }
        AppIcon {
            anchors.centerIn: parent
            name: "check"
            size: 18
            color: "white"
        }
    }
    TapArea {
        anchors.fill: parent
        onActivated: tile.tapped()
        Accessible.role: Accessible.Button
    }
}
