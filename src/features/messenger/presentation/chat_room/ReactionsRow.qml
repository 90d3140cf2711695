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
            // As big as what it holds: the emoji (and the count) with even margins, never
            // narrower than it is tall.
            height: chipText.implicitHeight + 8
            width: Math.max(chip.height, chipText.implicitWidth + 16)
            radius: height / 2
            color: chip.modelData.own ? AppColors.alpha(AppColors.accent, 25) : AppColors.card
            border.width: 1
            border.color: chip.modelData.own ? AppColors.accent : AppColors.border
            // The emoji from the colour font (Inter has a few symbols, such as the heart, in
            // outline), the count in the text's font.
            Row {
                id: chipText
                objectName: "reactionChipText"
                anchors.centerIn: parent
                spacing: 4
                AppText {
                    text: chip.modelData.emoji
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 15
                    lineHeight: 1.0
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: chip.modelData.count > 1
                    text: chip.modelData.count
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    lineHeight: 1.0
                    color: chip.modelData.own ? AppColors.accent : AppColors.textPrimary
                }
            }
            TapHandler {
                enabled: row.reactable
                onTapped: row.react(chip.modelData.emoji)
            }
        }
    }
}
