import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The header of the account step screens: a back button and the title beside it.
RowLayout {
    id: header

    property string title
    signal back()

    spacing: 8

    ToolButton {
        objectName: "backButton"
        ToolTip.visible: hovered
        ToolTip.text: L10n.back
        onClicked: header.back()
        contentItem: AppIcon {
            name: "arrow_back"
            size: 24
            color: AppColors.textPrimary
        }
    }
    AppText {
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: AppColors.textPrimary
        elide: Text.ElideRight
    }
}
