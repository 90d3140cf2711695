pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// The newest pins above the messages: a tap jumps and shows the next one; list and close.
Rectangle {
    id: banner
    objectName: "pinnedBanner"

    required property ChatRoomTools tools

    color: AppColors.alpha(AppColors.surface, 95)
    implicitHeight: 52

    Rectangle {
        width: 3
        height: parent.height
        color: AppColors.accent
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        spacing: 4
        Item {
            objectName: "pinnedText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                spacing: 1
                AppText {
                    objectName: "pinnedHeading"
                    Layout.fillWidth: true
                    text: banner.tools.pinHeading
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: AppColors.accent
                }
                AppText {
                    Layout.fillWidth: true
                    text: banner.tools.pinPreview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 13
                    color: AppColors.textPrimary
                }
            }
            TapHandler { onTapped: banner.tools.tapPin() }
        }
        ToolButton {
            objectName: "openPinnedList"
            onClicked: banner.tools.openPinnedList()
            contentItem: AppIcon { name: "list"; size: 20; color: AppColors.textSecondary }
        }
        ToolButton {
            objectName: "dismissPins"
            onClicked: banner.tools.dismissPins()
            contentItem: AppIcon { name: "close"; size: 20; color: AppColors.textSecondary }
        }
    }
}
