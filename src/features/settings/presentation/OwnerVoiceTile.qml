pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.VoiceEnrollment

// The owner's voice sample: its status, the recording sheet, and deleting a stored sample.
Rectangle {
    id: tile
    objectName: "ownerVoiceTile"

    // None: the row is hidden by the page.
    property OwnerVoiceTileModel model

    implicitHeight: 64
    Layout.fillWidth: true
    radius: 10
    color: hover.hovered ? AppColors.alpha(AppColors.overlay, 4) : "transparent"

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapArea {
        anchors.fill: parent
        onActivated: if (tile.model) tile.model.tap()
    }
    Connections {
        target: tile.model
        function onOpenSheet() {
            sheet.model = tile.model.sheet
            sheet.open()
        }
        function onAskDelete() { deleteDialog.open() }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 12
        SettingsIconBadge { icon: "record_voice_over"; tint: AppColors.secondary }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "ownerVoiceTitle"
                Layout.fillWidth: true
                text: tile.model ? tile.model.title : ""
                font.pixelSize: 14
            }
            AppText {
                objectName: "ownerVoiceSubtitle"
                Layout.fillWidth: true
                text: tile.model ? tile.model.subtitle : ""
                font.pixelSize: 12
                color: AppColors.textSecondary
                elide: Text.ElideRight
            }
        }
        ToolButton {
            objectName: "ownerVoiceDelete"
            visible: !!tile.model && tile.model.enrolled
            contentItem: AppIcon { name: "delete_outline"; size: 22; color: AppColors.error }
            onClicked: tile.model.tap()
        }
        AppIcon {
            visible: !tile.model || !tile.model.enrolled
            name: "chevron_right"
            size: 20
            color: AppColors.textSecondary
        }
    }

    OwnerEnrollmentSheet {
        id: sheet
        parent: Overlay.overlay
        onClosed: if (tile.model) tile.model.sheetClosed()
    }

    AppDialog {
        id: deleteDialog
        objectName: "ownerVoiceDeleteDialog"
        asks: true
        parent: Overlay.overlay
        width: Math.min(440, parent ? parent.width - 48 : 440)
        title: tile.model ? tile.model.deleteTitle : ""
        contentItem: AppText {
            text: tile.model ? tile.model.deleteText : ""
            color: AppColors.textSecondary
            wrapMode: Text.Wrap
        }
        footer: DialogActions {
            TextButton {
                text: tile.model ? tile.model.cancelText : ""
                onClicked: deleteDialog.close()
            }
            TextButton {
                objectName: "ownerVoiceConfirmDelete"
                text: tile.model ? tile.model.deleteConfirm : ""
                destructive: true
                onClicked: {
                    deleteDialog.close()
                    tile.model.confirmDelete()
                }
            }
        }
    }
}
