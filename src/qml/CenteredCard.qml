import QtQuick
import QtQuick.Controls

// The card of the pages outside the shell: white at 7 % over a blur of what lies behind,
// a white hairline at 14 %, corners 20, a deep soft shadow, 32 px padding. The same in both
// themes.
Pane {
    id: card

    property Item blurSource

    padding: 32
    font.family: "Inter"

    background: Item {
        BoxShadow {
            anchors.fill: parent
            boxRadius: 20
            blur: 60
            offsetY: 20
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        BackdropBlur {
            anchors.fill: parent
            source: card.blurSource
            sigma: 24
            radius: 20
            // What lies behind is the drifting backdrop of the page.
            refreshMs: 1000
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: Qt.rgba(1, 1, 1, 0.07)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }
    }
}
