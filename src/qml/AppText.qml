import QtQuick
import OrvelId.Theme

// Text in one of the theme's text styles. Plain text unless a caller says otherwise: what it
// shows is often someone else's.
Text {
    id: label

    // A role of the type scale: "bodyMedium", "headlineLarge", ...
    property string textStyle: "bodyMedium"
    readonly property var appStyle: AppColors.text[label.textStyle]

    textFormat: Text.PlainText
    // The row's start, whatever the text's own direction: an English label kept in a
    // right-to-left language stands on the right like its neighbours (mirroring turns an
    // explicit alignment round; the implicit one would follow the text's letters).
    horizontalAlignment: Text.AlignLeft
    color: label.appStyle ? label.appStyle.color : AppColors.textPrimary
    font.family: "Inter"
    font.pixelSize: label.appStyle ? label.appStyle.pixelSize : 14
    font.weight: label.appStyle ? label.appStyle.weight : Font.Normal
    lineHeightMode: Text.ProportionalHeight
    lineHeight: label.appStyle && label.appStyle.lineHeight > 0 ? label.appStyle.lineHeight : 1.0
}
