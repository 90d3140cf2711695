pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Ui
import OrvelId.Voice

// Whose screen the share shows, over its top-left corner.
Rectangle {
    id: owner
    required property CallViewState view
    width: ownerRow.implicitWidth + 16
    height: 28
    radius: 8
    color: Qt.rgba(0, 0, 0, 0.54)
    Row {
        id: ownerRow
        anchors.centerIn: parent
        spacing: 6
        AppIcon { name: "screen_share"; size: 16; color: "white" }
        AppText {
            text: owner.view.shareOwner + " — экран"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}
