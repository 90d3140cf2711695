pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// Where the chosen messages go: the saved messages (while nothing is typed) and every
// conversation the user may post to, filtered by name. A row closes the sheet, then forwards.
AppBottomSheet {
    id: sheet
    objectName: "forwardPicker"

    required property ChatRoomTools tools
    property string query: ""
    // Counts the openings: the recipients are taken again each time.
    property int opening: 0
    readonly property var rows: sheet.opening >= 0 ? sheet.tools.forwardRowsFor(sheet.query) : []

    interactive: sheet.opened
    padding: 0
    topPadding: 24
    openFraction: 0.6
    minFraction: 0.4
    maxFraction: 0.9
    onAboutToShow: {
        search.text = ""
        sheet.query = ""
        sheet.opening += 1
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        AppText {
            Layout.leftMargin: 20
            text: L10n.chatForwardTo
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: AppColors.textPrimary
        }
        TextField {
            id: search
            objectName: "forwardSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            placeholderText: L10n.chatSearchHint
            leftPadding: 36
            color: AppColors.textPrimary
            background: Rectangle { radius: 12; color: AppColors.alpha(AppColors.textSecondary, 12) }
            onTextChanged: sheet.query = search.text
            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 18
                color: AppColors.textSecondary
            }
        }
        AppItemDelegate {
            objectName: "forwardSaved"
            Layout.fillWidth: true
            visible: sheet.query.length === 0
            onClicked: { sheet.close(); sheet.tools.forwardToSaved() }
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    border.width: 2
                    border.color: "#A855F7"
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#22D3EE" }
                        GradientStop { position: 1; color: "#A855F7" }
                    }
                    AppIcon { anchors.centerIn: parent; name: "cloud_done"; size: 20; color: "white" }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppText { text: L10n.messengerSavedSection; textFormat: Text.PlainText; color: AppColors.textPrimary; font.pixelSize: 15 }
                    AppText { text: L10n.messengerSavedSubtitle; textFormat: Text.PlainText; color: AppColors.textSecondary; font.pixelSize: 12 }
                }
            }
        }
        ListView {
            id: list
            objectName: "forwardList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.rows
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                objectName: "forwardRow_" + row.modelData.conversationId
                width: list.width
                onClicked: { sheet.close(); sheet.tools.forwardTo(row.modelData.conversationId) }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 20
                        border.width: 2
                        border.color: row.modelData.ring
                        color: AppColors.alpha(row.modelData.ring, 25)
                        clip: true
                        CentredText {
                            visible: avatar.status !== Image.Ready
                            text: row.modelData.letter
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: row.modelData.ring
                        }
                        Image {
                            id: avatar
                            anchors.fill: parent
                            anchors.margins: 2
                            source: row.modelData.avatar
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            visible: status === Image.Ready
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppColors.textPrimary
                        font.pixelSize: 15
                    }
                }
            }
        }
    }
}
