import QtQuick
import OrvelId.Theme

// A circle (a pill when the text is wider) with a short text — a count, a letter, a day —
// centred by its glyphs.
Rectangle {
    id: circle

    property string text
    property color textColor: "white"
    property real fontSize: 12
    property int fontWeight: Font.DemiBold

    implicitHeight: 20
    implicitWidth: Math.max(circle.height, label.implicitWidth + circle.height * 0.6)
    radius: height / 2
    color: AppColors.primary

    CentredText {
        id: label
        objectName: "circleLabelText"
        text: circle.text
        color: circle.textColor
        font.pixelSize: circle.fontSize
        font.weight: circle.fontWeight
    }
}
