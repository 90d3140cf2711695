import QtQuick
import QtQuick.Layouts

// A person's or conversation's name on one line of a layout: as wide as the whole name where the
// row has room, cut with "…" where it has not. Its own text item, so a right-to-left name keeps
// its order to itself. The whole width comes from the name's metrics: a text once cut reports
// the cut width as its own, and a maximum bound to that would keep it cut for good.
AppText {
    id: name
    Layout.fillWidth: true
    Layout.maximumWidth: Math.ceil(metrics.advanceWidth) + 1
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1

    TextMetrics {
        id: metrics
        font: name.font
        text: name.text
    }
}
