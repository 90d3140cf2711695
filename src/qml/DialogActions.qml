import QtQuick

// The action row at the foot of the theme's dialogs: its buttons side by side at the end.
Item {
    id: actions

    default property alias buttons: row.data

    implicitHeight: row.implicitHeight + 28
    implicitWidth: row.implicitWidth + 32

    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.top: parent.top
        anchors.topMargin: 4
        spacing: 8
    }
}
