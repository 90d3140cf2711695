pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Ui
import OrvelId.L10n

// The deep red bar shown while the realtime connection is down.
Rectangle {
    objectName: "connectivityBanner"
    color: "#B71C1C"
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        AppIcon { name: "wifi_off"; size: 16; color: "white" }
        AppText {
            Layout.fillWidth: true
            text: L10n.connectionUnstable
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: "white"
            elide: Text.ElideRight
        }
    }
}
