pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// The selection bar's actions: copy, forward, delete (asked first).
Row {
    id: actions
    objectName: "selectionActions"

    required property ChatRoomTools tools
    signal deleteAsked(int count)

    height: parent ? parent.height : implicitHeight

    ToolButton {
        objectName: "copySelection"
        anchors.verticalCenter: parent.verticalCenter
        ToolTip.visible: hovered
        ToolTip.text: L10n.chatCopy
        onClicked: actions.tools.copySelection()
        contentItem: AppIcon { name: "content_copy"; size: 22; color: AppColors.textPrimary }
    }
    ToolButton {
        objectName: "forwardSelection"
        anchors.verticalCenter: parent.verticalCenter
        ToolTip.visible: hovered
        ToolTip.text: L10n.chatForward
        onClicked: actions.tools.forwardSelection()
        contentItem: AppIcon { name: "forward"; size: 22; color: AppColors.textPrimary }
    }
    ToolButton {
        objectName: "deleteSelection"
        anchors.verticalCenter: parent.verticalCenter
        ToolTip.visible: hovered
        ToolTip.text: L10n.delete
        onClicked: {
            const n = actions.tools.deleteSelectionCount()
            if (n > 0)
                actions.deleteAsked(n)
        }
        contentItem: AppIcon { name: "delete"; size: 22; color: "#EF5350" }
    }
}
