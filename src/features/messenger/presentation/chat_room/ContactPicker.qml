pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The direct chats to share one of as a contact card.
AppBottomSheet {
    id: picker
    objectName: "contactPicker"
    // Opened by the program only; a drag closes it.
    interactive: visible
    // Rows {index, name, letter, avatarUrl}.
    property var candidates: []
    signal picked(int index)

    height: parent ? parent.height * 0.6 : 400

    contentItem: ColumnLayout {
        spacing: 12
        AppText {
            text: L10n.chatSelectContact
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            objectName: "noContacts"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: picker.candidates.length === 0
            text: L10n.chatNoContacts
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: AppColors.textSecondary
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: picker.candidates.length > 0
            clip: true
            model: picker.candidates
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                width: ListView.view.width
                onClicked: {
                    picker.close()
                    picker.picked(row.modelData.index)
                }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 20
                        clip: true
                        color: AppColors.accent
                        CentredText {
                            visible: face.status !== Image.Ready
                            text: row.modelData.letter
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: "black"
                        }
                        Image {
                            id: face
                            anchors.fill: parent
                            source: row.modelData.avatarUrl
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        color: AppColors.textPrimary
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
