import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// One filter chip: a pill with its label and, when given, a small count badge.
Rectangle {
    id: chip

    property string label
    property bool selected: false
    property int badge: 0
    signal tapped()

    implicitWidth: chipRow.implicitWidth + 28
    implicitHeight: 32
    radius: 20
    color: chip.selected ? AppColors.primary : AppColors.surface
    Behavior on color { ColorAnimation { duration: 200 } }

    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 6
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: chip.selected ? "black" : AppColors.textPrimary
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        Rectangle {
            objectName: "chipBadge"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.badge > 0
            radius: 8
            implicitWidth: Math.max(16, badgeText.implicitWidth + 8)
            implicitHeight: 16
            color: chip.selected ? Qt.rgba(0, 0, 0, 0.26) : AppColors.primary
            AppText {
                id: badgeText
                anchors.centerIn: parent
                text: String(chip.badge)
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                color: "white"
            }
        }
    }
    TapArea {
        anchors.fill: parent
        onActivated: chip.tapped()
    }
}
