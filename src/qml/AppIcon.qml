import QtQuick
import OrvelId.Theme

// A Material icon by name, drawn from the bundled icon font.
Text {
    property string name
    property real size: 24

    text: AppColors.icon(name)
    textFormat: Text.PlainText
    font.family: AppColors.iconFamily
    font.pixelSize: size
    color: AppColors.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
