import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A row that opens something: badge, title, optional trailing text, chevron.
Rectangle {
    id: row

    property string icon
    property color tint: AppColors.primary
    property string title
    property string trailing
    // A row with its own text colour and no trailing text shows no chevron.
    property color titleColor: AppColors.textPrimary
    property bool customColor: false

    signal clicked()

    implicitHeight: 56
    Layout.fillWidth: true
    color: hover.hovered ? AppColors.alpha(AppColors.overlay, 4) : "transparent"
    radius: 10

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: row.clicked()
    }
    // Reached by Tab; Space and Enter open it as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: row.clicked()
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 12

        SettingsIconBadge {
            icon: row.icon
            tint: row.tint
        }
        AppText {
            objectName: "title"
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: 14
            color: row.customColor ? row.titleColor : AppColors.textPrimary
            elide: Text.ElideRight
        }
        AppText {
            objectName: "trailing"
            visible: row.trailing.length > 0
            text: row.trailing
            font.pixelSize: 13
            color: AppColors.textSecondary
        }
        AppIcon {
            visible: !row.customColor || row.trailing.length > 0
            name: "chevron_right"
            size: 20
            color: AppColors.textSecondary
        }
    }
}
