pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// Files shared into the client: what they are, and the conversation (and topic) to send them
// to.
Page {
    id: page
    objectName: "shareTargetScreen"

    property RoutePage routePage
    required property ShareTargetViewModel viewModel

    background: Rectangle { color: AppColors.background }
    Component.onCompleted: page.viewModel.start()

    Connections {
        target: page.viewModel
        function onPickerRequested() {
            picker.topics = page.viewModel.pickerTopics
            picker.open()
        }
    }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "shareCloseButton"
                enabled: !page.viewModel.handedOver
                onClicked: page.viewModel.close()
                contentItem: AppIcon { name: "close"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.shareToChat
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 76
            radius: 12
            color: AppColors.card
            border.width: 1
            border.color: AppColors.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 14
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    radius: 8
                    color: AppColors.alpha(AppColors.primary, 15)
                    clip: true
                    AppIcon {
                        anchors.centerIn: parent
                        visible: thumbnail.status !== Image.Ready
                        name: page.viewModel.preview === ShareTargetViewModel.Video ? "videocam"
                              : page.viewModel.preview === ShareTargetViewModel.Image ? "image"
                              : "attach_file"
                        size: 24
                        color: AppColors.primary
                    }
                    Image {
                        id: thumbnail
                        objectName: "shareThumbnail"
                        anchors.fill: parent
                        source: page.viewModel.previewImage
                        sourceSize.width: 96
                        sourceSize.height: 96
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        visible: thumbnail.status === Image.Ready
                    }
                }
                AppText {
                    objectName: "shareDescription"
                    Layout.fillWidth: true
                    text: page.viewModel.description
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: AppColors.textSecondary
                }
            }
        }
        AppText {
            text: L10n.shareSelectChat
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: AppColors.textSecondary
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            AppText {
                objectName: "shareNoChats"
                anchors.centerIn: parent
                visible: page.viewModel.rows.count === 0
                text: L10n.shareNoChats
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            ListView {
                id: list
                objectName: "shareRows"
                anchors.fill: parent
                clip: true
                model: page.viewModel.rows
                delegate: ShareTargetRow {
                    id: row
                    objectName: "shareRow_" + row.rowId
                    width: list.width
                    onChosen: page.viewModel.choose(row.rowId)
                }
            }
        }
    }

    TopicPickerSheet {
        id: picker
        onPicked: (index) => page.viewModel.pickTopic(index)
    }
}
