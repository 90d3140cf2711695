import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// An entry of the calls section: a coloured icon tile, a label and a chevron.
Rectangle {
    id: entry

    property string icon
    property string label
    property color tint: AppColors.primary
    property bool busy: false
    signal activated()

    Layout.fillWidth: true
    implicitHeight: 60
    radius: 16
    color: AppColors.card
    border.color: AppColors.border

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12
        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 10
            color: entry.tint
            AppIcon {
                anchors.centerIn: parent
                visible: !entry.busy
                name: entry.icon
                size: 20
                color: "white"
            }
            Spinner {
                anchors.centerIn: parent
                width: 18
                height: 18
                visible: entry.busy
                running: visible
                color: "white"
            }
        }
        AppText {
            Layout.fillWidth: true
            text: entry.label
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppIcon { name: "chevron_right"; size: 22; color: AppColors.textSecondary }
    }
    TapArea {
        anchors.fill: parent
        enabled: !entry.busy
        onActivated: entry.activated()
    }
}
