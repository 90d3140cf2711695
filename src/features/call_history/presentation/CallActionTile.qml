import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One action of a room: icon above label; filled in its colour, or a light tint of it.
Rectangle {
    id: tile

    property string icon
    property string label
    property bool filled: false
    property color tint: AppColors.primary

    signal activated()

    Layout.fillWidth: true
    implicitHeight: 64
    radius: 12
    color: tile.filled ? tile.tint : AppColors.alpha(tile.tint, 10)
    border.width: tile.filled ? 0 : 1
    border.color: AppColors.alpha(tile.tint, 40)

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: tile.icon
            size: 20
            color: tile.filled ? "white" : tile.tint
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: tile.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: tile.filled ? "white" : tile.tint
        }
    }
    TapArea {
        anchors.fill: parent
        onActivated: tile.activated()
    }
}
