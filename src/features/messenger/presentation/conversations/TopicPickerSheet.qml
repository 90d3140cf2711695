pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The topics of the chosen group; a tap picks one. Dismissing it leaves the share open.
Popup {
    id: sheet

    property var topics: []
    signal picked(int index)

    objectName: "topicPickerSheet"
    modal: true
    focus: true
    parent: Overlay.overlay
    x: 16
    width: parent ? parent.width - 32 : 400
    y: parent ? parent.height - sheet.height - 16 : 0
    height: Math.min(column.implicitHeight + 32, parent ? parent.height * 0.7 : 480)
    padding: 16
    background: Rectangle { radius: 20; color: AppColors.card }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 36
            Layout.preferredHeight: 4
            radius: 2
            color: AppColors.alpha(AppColors.textSecondary, 20)
        }
        AppText {
            text: L10n.shareSelectChat
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: AppColors.textPrimary
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight
            clip: true
            model: sheet.topics
            delegate: AppItemDelegate {
                id: topic
                required property var modelData
                required property int index
                objectName: "pickTopic_" + topic.index
                width: list.width
                onClicked: {
                    sheet.close()
                    sheet.picked(topic.index)
                }
                contentItem: RowLayout {
                    spacing: 12
                    Text {
                        text: topic.modelData.icon
                        textFormat: Text.PlainText
                        font.pixelSize: 24
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: topic.modelData.title
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        color: AppColors.textPrimary
                    }
                    AppIcon { name: "send"; size: 20; color: AppColors.primary }
                }
            }
        }
    }
}
