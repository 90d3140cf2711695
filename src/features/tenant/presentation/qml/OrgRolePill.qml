import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A role: the label in the role colour on a faint fill; a drop-down arrow when it opens a menu.
Rectangle {
    id: pill
    property string label
    property color tone: AppColors.secondary
    property bool menu: false
    signal clicked()
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: 20
    color: AppColors.alpha(pill.tone, 15)
    border.color: AppColors.alpha(pill.tone, 30)
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 2
        AppText {
            text: pill.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: pill.tone
        }
        AppIcon { visible: pill.menu; name: "arrow_drop_down"; size: 14; color: pill.tone }
    }
    TapArea {
        anchors.fill: parent
        enabled: pill.menu
        onActivated: pill.clicked()
    }
}
