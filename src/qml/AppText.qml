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
    color: label.appStyle ? label.appStyle.color : AppColors.textPrimary
    font.family: "Inter"
    font.pixelSize: label.appStyle ? label.appStyle.pixelSize : 14
    font.weight: label.appStyle ? label.appStyle.weight : Font.Normal
    lineHeightMode: Text.ProportionalHeight
    lineHeight: label.appStyle && label.appStyle.lineHeight > 0 ? label.appStyle.lineHeight : 1.0
}
