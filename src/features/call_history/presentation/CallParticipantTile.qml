import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One participant of a past call: an avatar with the name's first letter in its colour, and
// the name. Another user's row opens their profile.
Item {
    id: tile
    objectName: "callParticipantTile"

    property string name
    property string initial
    property string colorKey
    property bool tappable: false
    signal activated()

    readonly property color shade: AppColors.rainbowColorFor(tile.colorKey)

    implicitHeight: 52
    RowLayout {
        anchors.fill: parent
        spacing: 12
        Rectangle {
            implicitWidth: 38
            implicitHeight: 38
            radius: 19
            color: AppColors.alpha(tile.shade, 20)
            border.width: 2
            border.color: tile.shade
            CentredText {
                text: tile.initial.length > 0 ? tile.initial : "?"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Bold
                color: tile.shade
            }
        }
        AppText {
            Layout.fillWidth: true
            text: tile.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            color: AppColors.textPrimary
        }
    }
    TapArea {
        anchors.fill: parent
        enabled: tile.tappable
        cursorShape: tile.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onActivated: tile.activated()
    }
}
