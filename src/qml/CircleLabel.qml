import QtQuick
import OrvelId.Theme

// A circle (a pill when the text is wider) with a short text — a count, a letter, a day —
// centred by its glyphs rather than by its line box: a font's line box keeps room above the
// capitals for accents, so digits and capitals centred by it sit high in a small circle.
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

    FontMetrics {
        id: metrics
        font: label.font
    }
    Text {
        id: label
        objectName: "circleLabelText"
        // The glyphs' box relative to the baseline (y negative above it).
        readonly property rect glyphs: metrics.tightBoundingRect(circle.text)

        x: Math.round((circle.width - label.implicitWidth) / 2)
        y: Math.round(circle.height / 2 - (label.glyphs.y + label.glyphs.height / 2)
                      - label.baselineOffset)
        text: circle.text
        textFormat: Text.PlainText
        color: circle.textColor
        font.family: "Inter"
        font.pixelSize: circle.fontSize
        font.weight: circle.fontWeight
    }
}
