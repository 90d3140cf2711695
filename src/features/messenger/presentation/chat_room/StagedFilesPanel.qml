pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// Staged files above the composer, the preparing line while a picker is open and the upload
// line while a file goes up.
ColumnLayout {
    id: panel
    objectName: "stagedFilesPanel"
    required property ChatAttachments attachments
    signal addMore()
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: staged.implicitHeight + 16
        visible: panel.attachments.count > 0
        color: AppColors.alpha(AppColors.surface, 92)
        Rectangle { width: parent.width; height: 1; color: AppColors.border }
        ColumnLayout {
            id: staged
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                AppIcon { name: "attach_file"; size: 14; color: AppColors.textSecondary }
                AppText {
                    objectName: "stagedCount"
                    Layout.fillWidth: true
                    text: panel.attachments.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: AppColors.textSecondary
                }
                AppText {
                    objectName: "clearStaged"
                    text: L10n.cancel
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: AppColors.error
                    TapArea { anchors.fill: parent; onActivated: panel.attachments.clearStaged() }
                }
            }
            // The files, then "Ещё" after the last of them (Tab in reading order: the list's
            // footer came before the files it made later).
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                ListView {
                    id: stagedList
                    // As wide as its tiles (69 each, 10 apart), at most the row; "Ещё" next.
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.max(0, panel.attachments.count * 79 - 10)
                    Layout.preferredHeight: 78
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    model: panel.attachments.files
                    delegate: Item {
                        id: tile
                        required property var modelData
                        required property int index
                        width: 69
                        height: 78
                        Rectangle {
                            id: face
                            y: 6
                            width: 64
                            height: 64
                            radius: 10
                            clip: true
                            color: tile.modelData.fileType === "video" ? "#222" : "transparent"
                            border.color: tile.modelData.fileType === "" ? AppColors.border
                                                                         : "transparent"
                            Image {
                                anchors.fill: parent
                                visible: tile.modelData.fileType === "image"
                                source: tile.modelData.fileType === "image" ? tile.modelData.url
                                                                            : ""
                                fillMode: Image.PreserveAspectCrop
                                sourceSize.width: 128
                                asynchronous: true
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                visible: tile.modelData.fileType === "video"
                                name: "videocam"
                                size: 26
                                color: "white"
                            }
                            ColumnLayout {
                                anchors.centerIn: parent
                                width: parent.width - 6
                                visible: tile.modelData.fileType !== "image"
                                         && tile.modelData.fileType !== "video"
                                spacing: 3
                                Rectangle {
                                    Layout.alignment: Qt.AlignHCenter
                                    width: 28
                                    height: 28
                                    radius: 14
                                    color: AppColors.alpha(AppColors.accent, 15)
                                    AppIcon {
                                        anchors.centerIn: parent
                                        name: "insert_drive_file"
                                        size: 16
                                        color: AppColors.accent
                                    }
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    text: tile.modelData.tileName
                                    textFormat: Text.PlainText
                                    font.pixelSize: 9
                                    horizontalAlignment: Text.AlignHCenter
                                    maximumLineCount: 1
                                    color: AppColors.textPrimary
                                }
                            }
                        }
                        Rectangle {
                            objectName: "removeStaged"
                            x: face.width - 22 + 5
                            y: face.y - 5
                            width: 22
                            height: 22
                            radius: 11
                            color: AppColors.error
                            AppIcon {
                                anchors.centerIn: parent
                                name: "close"
                                size: 13
                                color: "white"
                            }
                            TapArea {
                                anchors.fill: parent
                                onActivated: panel.attachments.remove(tile.index)
                            }
                        }
                    }
                }
                Item {
                    id: addMore
                    width: 80
                    height: 78
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 78
                    Rectangle {
                        objectName: "addMoreTile"
                        x: 10
                        y: 6
                        width: 64
                        height: 64
                        radius: 10
                        color: "transparent"
                        border.color: AppColors.border
                        ColumnLayout {
                            anchors.centerIn: parent
                            spacing: 2
                            AppIcon { Layout.alignment: Qt.AlignHCenter; name: "add"; size: 22; color: AppColors.accent }
                            // A fixed word in every language.
                            AppText { Layout.alignment: Qt.AlignHCenter; text: "Ещё"; textFormat: Text.PlainText; font.pixelSize: 10; color: AppColors.textSecondary }
                        }
                        TapArea { anchors.fill: parent; onActivated: panel.addMore() }
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "preparingLine"
        Layout.fillWidth: true
        Layout.margins: 8
        visible: panel.attachments.picking
        spacing: 8
        BusyIndicator { Layout.preferredWidth: 16; Layout.preferredHeight: 16; running: parent.visible; Material.accent: AppColors.accent }
        AppText { text: L10n.chatPreparingFile; textFormat: Text.PlainText; font.pixelSize: 12; color: AppColors.textSecondary }
    }

    RowLayout {
        objectName: "uploadLine"
        Layout.fillWidth: true
        Layout.margins: 8
        visible: panel.attachments.uploading
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            AppText {
                text: panel.attachments.uploadText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            Rectangle {
                Layout.fillWidth: true
                height: 4
                radius: 2
                color: AppColors.alpha(AppColors.accent, 20)
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, panel.attachments.uploadProgress))
                    height: parent.height
                    radius: 2
                    color: AppColors.accent
                }
            }
        }
        Rectangle {
            objectName: "cancelUpload"
            width: 32
            height: 32
            radius: 16
            color: AppColors.alpha(AppColors.error, 15)
            AppIcon { anchors.centerIn: parent; name: "close"; size: 18; color: AppColors.error }
            TapArea { anchors.fill: parent; onActivated: panel.attachments.cancelUpload() }
        }
    }
}
