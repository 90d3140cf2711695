pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// "Forwarded from" and the original sender's name.
RowLayout {
    id: header
    property string name
    property color color: AppColors.textSecondary

    objectName: "forwardedHeader"
    spacing: 4

    AppIcon { name: "forward"; size: 14; color: header.color }
    AppText {
        Layout.fillWidth: true
        // A long name widens the bubble by no more than this; the rest is cut.
        Layout.preferredWidth: Math.min(implicitWidth, 240)
        text: L10n.chatForwardedFrom(header.name)
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.italic: true
        color: header.color
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
