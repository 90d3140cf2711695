import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The theme's dialog: surface at 95 %, corners 16, plain-text title.
Dialog {
    id: dialog

    modal: true
    anchors.centerIn: parent
    padding: 24
    font.family: "Inter"

    background: Rectangle {
        radius: 16
        color: AppColors.theme.dialogBackground
        border.width: 1
        border.color: AppColors.theme.divider
    }
    header: AppText {
        visible: dialog.title.length > 0
        text: dialog.title
        textStyle: "titleLarge"
        font.weight: Font.DemiBold
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        elide: Text.ElideRight
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
