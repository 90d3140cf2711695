pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Ui
import OrvelId.L10n

// A group call is running in this conversation: join it.
Rectangle {
    id: banner
    objectName: "activeCallBanner"

    signal join()

    color: "#2E7D32"
    implicitHeight: row.implicitHeight + 8
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8
        AppIcon { name: "phone_in_talk"; size: 18; color: "white" }
        AppText {
            Layout.fillWidth: true
            text: L10n.callInProgress
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
        }
        Button {
            objectName: "joinCall"
            flat: true
            text: L10n.joinCall
            palette.buttonText: "white"
            onClicked: banner.join()
        }
    }
}
