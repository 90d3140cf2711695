pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Above the composer while an own message is edited: its text and a way out.
Rectangle {
    id: bar
    objectName: "editPreviewBar"
    // The edited message's text, already cut; the icon and label say it is an edit.
    property string preview
    property bool showIcon: true
    property string label: L10n.chatEditing
    signal cancel()

    implicitHeight: 52
    color: AppColors.alpha(AppColors.surface, 92)
    Rectangle { width: parent.width; height: 1; color: AppColors.border }
    Rectangle { width: 3; height: parent.height; color: AppColors.accent }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 10
        AppIcon {
            visible: bar.showIcon
            name: "edit"
            size: 20
            color: AppColors.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            AppText {
                Layout.fillWidth: true
                text: bar.label
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Bold
                color: AppColors.accent
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                objectName: "previewText"
                Layout.fillWidth: true
                text: bar.preview
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        ToolButton {
            objectName: "cancelPreview"
            onClicked: bar.cancel()
            contentItem: AppIcon { name: "close"; size: 20; color: AppColors.textSecondary }
        }
    }
}
