pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// Both versions of an item that was changed elsewhere while a local change waited, and the
// user's choice. The dialog changes nothing itself: `resolved` carries the choice, after the
// dialog has closed. Closing it any other way chooses nothing.
AppDialog {
    id: dialog
    objectName: "conflictResolutionDialog"

    property string mineTitle
    property string mineText
    property string theirsTitle
    property string theirsText

    signal resolved(bool keepMine)

    // These texts are fixed, whatever the language.
    title: "Конфликт синхронизации"
    width: Math.min(parent ? parent.width - 48 : 480, 480)

    component Version: Rectangle {
        id: block
        required property string label
        required property string heading
        required property string body
        required property color tint

        Layout.fillWidth: true
        implicitHeight: blockColumn.implicitHeight + 20
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: AppColors.alpha(block.tint, 40)
        ColumnLayout {
            id: blockColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4
            AppText {
                text: block.label
                textFormat: Text.PlainText
                color: block.tint
                font.weight: Font.Bold
            }
            AppText {
                Layout.fillWidth: true
                text: block.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
            }
            AppText {
                Layout.fillWidth: true
                text: block.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 5
                elide: Text.ElideRight
                color: AppColors.textSecondary
            }
        }
    }

    contentItem: ScrollView {
        implicitHeight: Math.min(content.implicitHeight, 420)
        contentWidth: availableWidth
        ColumnLayout {
            id: content
            width: dialog.availableWidth
            spacing: 12
            AppText {
                Layout.fillWidth: true
                text: "Заметка была изменена на другом устройстве, пока ваши изменения ждали отправки."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            Version {
                objectName: "mineVersion"
                label: "Моя версия"
                heading: dialog.mineTitle
                body: dialog.mineText
                tint: "#2196F3"
            }
            Version {
                objectName: "serverVersion"
                label: "Версия с сервера"
                heading: dialog.theirsTitle
                body: dialog.theirsText
                tint: "#4CAF50"
            }
        }
    }

    footer: DialogActions {
        TextButton {
            objectName: "conflictClose"
            text: "Закрыть"
            onClicked: dialog.close()
        }
        TextButton {
            objectName: "conflictAcceptServer"
            text: "Принять серверную"
            onClicked: {
                dialog.close()
                dialog.resolved(false)
            }
        }
        TextButton {
            objectName: "conflictKeepMine"
            text: "Оставить мою"
            highlighted: true
            onClicked: {
                dialog.close()
                dialog.resolved(true)
            }
        }
    }
}
