import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A row with a switch. `checked` follows the model; a toggle is reported and the switch then
// shows the model's value again, so a refused change springs back.
Item {
    id: row

    property string icon
    property color tint: AppColors.primary
    property string title
    property string subtitle
    property bool checked
    property real titleSize: 14
    property alias switchEnabled: toggle.enabled

    signal toggled(bool on)

    implicitHeight: Math.max(56, layout.implicitHeight + 16)
    Layout.fillWidth: true

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 12

        SettingsIconBadge {
            icon: row.icon
            tint: row.tint
        }
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: row.titleSize
                color: AppColors.textPrimary
                elide: Text.ElideRight
            }
            AppText {
                objectName: "subtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.subtitle
                font.pixelSize: 12
                color: AppColors.textSecondary
                wrapMode: Text.Wrap
            }
        }
        AppSwitch {
            id: toggle
            objectName: "switch"
            checked: row.checked
            onToggled: {
                const on = toggle.checked
                toggle.checked = Qt.binding(() => row.checked)
                row.toggled(on)
            }
        }
    }
}
