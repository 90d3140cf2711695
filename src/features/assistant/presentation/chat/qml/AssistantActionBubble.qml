import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// What the assistant did, as a chip that opens it.
Rectangle {
    id: chip
    objectName: chip.visible ? "assistantActionBubble" : ""

    property string title
    property string icon
    signal tapped()

    implicitWidth: line.implicitWidth + 24
    implicitHeight: line.implicitHeight + 20
    radius: 14
    color: AppColors.alpha(AppColors.primary, 12)
    border.width: 1
    border.color: AppColors.alpha(AppColors.primary, 35)

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: chip.tapped() }
    RowLayout {
        id: line
        x: 12
        y: 10
        spacing: 8
        AppIcon { name: chip.icon; size: 18; color: AppColors.primary }
        AppText {
            Layout.maximumWidth: 260
            text: chip.title
            // Carries the model's words (a search query): never markup.
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppIcon { name: "chevron_right"; size: 18; color: AppColors.primary }
    }
}
