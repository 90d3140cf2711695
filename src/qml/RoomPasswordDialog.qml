pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A new room's optional password. The typed password is hidden until revealed. `chosen`
// carries the field as typed (possibly empty); closing it otherwise gives nothing.
AppDialog {
    id: dialog
    objectName: "roomPasswordDialog"

    signal chosen(string password)

    title: L10n.roomCreateTitle
    defaultButton: createButton
    width: Math.min(parent ? parent.width - 48 : 360, 400)
    // Cleared before it shows, not once its entrance is over: what is typed meanwhile stays.
    onAboutToShow: {
        field.text = ""
        field.revealed = false
    }
    onOpened: field.forceActiveFocus()
    function create() {
        const typed = field.text
        dialog.close()
        dialog.chosen(typed)
    }

    contentItem: ColumnLayout {
        spacing: 6
        TextField {
            id: field
            objectName: "roomPasswordField"
            property bool revealed: false
            Layout.fillWidth: true
            placeholderText: L10n.roomPasswordOptional
            echoMode: field.revealed ? TextInput.Normal : TextInput.Password
            rightPadding: 44
            onAccepted: dialog.create()
            ToolButton {
                objectName: "roomPasswordReveal"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                contentItem: AppIcon { name: field.revealed ? "visibility_off" : "visibility" }
                ToolTip.visible: hovered
                ToolTip.text: field.revealed ? L10n.hidePassword : L10n.showPassword
                onClicked: field.revealed = !field.revealed
            }
        }
        AppText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: L10n.roomPasswordHelper
            font.pixelSize: 12
            color: AppColors.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "roomPasswordCancel"
                flat: true
                text: L10n.cancel
                onClicked: dialog.close()
            }
            FilledButton {
                id: createButton
                objectName: "roomPasswordCreate"
                text: L10n.create
                onClicked: dialog.create()
            }
        }
    }
}
