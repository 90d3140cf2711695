import QtQuick
import OrvelId.Theme

// Text centred in its parent by its glyphs rather than by its line box: a font's line box keeps
// room above the capitals for accents, so a letter or digit centred by it sits high in a circle.
AppText {
    id: label

    // The glyphs' box relative to the baseline (y negative above it).
    readonly property rect glyphs: metrics.tightBoundingRect(label.text)

    x: label.parent ? Math.round((label.parent.width - label.implicitWidth) / 2) : 0
    y: label.parent ? Math.round(label.parent.height / 2 - (label.glyphs.y + label.glyphs.height / 2)
                                 - label.baselineOffset) : 0

    FontMetrics {
        id: metrics
        font: label.font
    }
}
