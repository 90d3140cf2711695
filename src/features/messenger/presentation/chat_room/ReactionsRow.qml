pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// The reactions under a bubble: one chip per emoji, with the count when more than one user
// reacted; the user's own chips in the accent colour.
Flow {
    id: row
    // [{emoji, count, own}]
    property var groups: []
    property bool reactable: true
    signal react(string emoji)

    objectName: "reactionsRow"
    spacing: 4

    Repeater {
        model: row.groups
        delegate: Rectangle {
            id: chip
            required property var modelData
            objectName: "reactionChip"
            width: chipText.implicitWidth + 14
            height: chipText.implicitHeight + 6
            radius: height / 2
            color: chip.modelData.own ? AppColors.alpha(AppColors.accent, 25) : AppColors.card
            border.width: 1
            border.color: chip.modelData.own ? AppColors.accent : AppColors.border
            AppText {
                id: chipText
                anchors.centerIn: parent
                text: chip.modelData.emoji + (chip.modelData.count > 1 ? " " + chip.modelData.count : "")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: chip.modelData.own ? AppColors.accent : AppColors.textPrimary
            }
            TapHandler {
                enabled: row.reactable
                onTapped: row.react(chip.modelData.emoji)
            }
        }
    }
}
