import QtQuick
import QtQuick.Controls
import OrvelId.L10n

// A small screen whose every text comes from L10n: fixed texts as properties, the others as
// methods with L10n.retranslate appended, and a button labelled from Qt's own catalogue.
Rectangle {
    width: 480
    height: 360
    color: "white"
    // Right-to-left languages mirror the whole screen.
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        // A row that leads with an icon: the icon sits at the reading start.
        Row {
            objectName: "iconRow"
            width: parent.width
            spacing: 8
            Rectangle { objectName: "icon"; width: 24; height: 24; radius: 12; color: "#3b82f6" }
            Text { objectName: "fixed"; text: L10n.voiceChat; font.pixelSize: 18 }
        }
        Text {
            objectName: "settings"; text: L10n.settings; font.pixelSize: 18
            width: parent.width
            horizontalAlignment: Text.AlignLeft // mirrored to the right in RTL
        }
        Text { objectName: "withName"; width: parent.width; text: L10n.voiceRoomWithCreator("Anna") + L10n.retranslate; font.pixelSize: 18 }
        Text { objectName: "withCount"; width: parent.width; text: L10n.messengerTopicCount(3) + L10n.retranslate; font.pixelSize: 18 }
        Text { objectName: "plural"; width: parent.width; text: L10n.analystSeamFiles(5) + L10n.retranslate; font.pixelSize: 18 }
        Text { objectName: "code"; width: parent.width; text: L10n.localeName; font.pixelSize: 18 }
        Button { objectName: "qtText"; text: qsTranslate("QPlatformTheme", "Cancel") }
    }
}
