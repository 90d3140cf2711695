import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.L10n

// The navigation layer's own page for a location no route shows, or a navigation that
// redirected too often.
Page {
    id: page

    property var routePage
    readonly property bool notFound: !!page.routePage && page.routePage.screen === "NotFoundPage"

    objectName: page.notFound ? "notFoundPage" : "navigationErrorPage"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 560)
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: page.notFound ? L10n.navigationNotFound : L10n.navigationError
            font.pixelSize: 24
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            objectName: "detail"
            Layout.fillWidth: true
            text: !page.routePage ? "" : page.notFound ? page.routePage.arguments.path
                                                       : page.routePage.arguments.message
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "homeButton"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.navigationGoToStart
            onClicked: page.routePage.router.go("/splash")
        }
    }
}
