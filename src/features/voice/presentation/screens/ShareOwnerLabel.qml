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
        // The name in a text of its own, cut when long: the label stays over the share's
        // corner and the name's direction stays inside it.
        AppText {
            width: Math.min(implicitWidth, 260)
            elide: Text.ElideRight
            maximumLineCount: 1
            text: owner.view.shareOwner
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        AppText {
            text: "— экран"
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}
