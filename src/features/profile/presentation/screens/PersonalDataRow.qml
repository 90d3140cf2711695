pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One row of the personal data card: icon, label, value and an optional edit pencil.
RowLayout {
    id: row
    property string icon
    property string label
    property string value
    property bool editable: false
    signal edit()

    Layout.fillWidth: true
    spacing: 12
    AppIcon { name: row.icon; size: 20; color: AppColors.textSecondary }
    AppText {
        text: row.label
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }
    Item { Layout.fillWidth: true }
    AppText {
        objectName: "value"
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        Layout.maximumWidth: 260
        color: AppColors.textPrimary
    }
    ToolButton {
        visible: row.editable
        objectName: "editNickname"
        onClicked: row.edit()
        contentItem: AppIcon { name: "edit"; size: 18; color: AppColors.primary }
    }
}
