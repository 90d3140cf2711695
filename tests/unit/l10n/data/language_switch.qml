import QtQuick
import QtQuick.Controls
import OrvelId.L10n

// A small screen whose every text comes from L10n: fixed texts as properties, the others as
// methods with L10n.retranslate appended, and a button labelled from Qt's own catalogue.
Rectangle {
    width: 480
    height: 320
    color: "white"

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Text { objectName: "fixed"; text: L10n.voiceChat; font.pixelSize: 18 }
        Text { objectName: "settings"; text: L10n.settings; font.pixelSize: 18 }
        Text { objectName: "withName"; text: L10n.voiceRoomWithCreator("Anna") + L10n.retranslate; font.pixelSize: 18 }
        Text { objectName: "withCount"; text: L10n.messengerTopicCount(3) + L10n.retranslate; font.pixelSize: 18 }
        Text { objectName: "plural"; text: L10n.analystSeamFiles(5) + L10n.retranslate; font.pixelSize: 18 }
        Text { objectName: "code"; text: L10n.localeName; font.pixelSize: 18 }
        Button { objectName: "qtText"; text: qsTranslate("QPlatformTheme", "Cancel") }
    }
}
