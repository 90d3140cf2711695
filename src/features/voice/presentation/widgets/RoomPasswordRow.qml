pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A room's password, hidden until revealed, with a copy button.
Rectangle {
    id: row
    objectName: "roomPasswordRow"

    required property string password
    property bool revealed: false

    implicitHeight: 44
    radius: 10
    color: "transparent"
    border.width: 1
    border.color: AppColors.border

    // The clipboard through a text edit: Qt Quick has no clipboard of its own.
    TextEdit {
        id: clip
        visible: false
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 4
        AppText {
            text: L10n.voicePasswordHint + ": "
            color: AppColors.textSecondary
        }
        AppText {
            objectName: "roomPasswordValue"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.weight: Font.DemiBold
            text: row.revealed ? row.password : "•".repeat(Math.min(row.password.length, 12))
        }
        ToolButton {
            objectName: "roomPasswordRowReveal"
            contentItem: AppIcon { name: row.revealed ? "visibility_off" : "visibility"; size: 18 }
            ToolTip.visible: hovered
            ToolTip.text: row.revealed ? L10n.hidePassword : L10n.showPassword
            onClicked: row.revealed = !row.revealed
        }
        ToolButton {
            objectName: "roomPasswordCopy"
            contentItem: AppIcon { name: "content_copy"; size: 18 }
            ToolTip.visible: hovered
            ToolTip.text: L10n.callHistoryCopy
            onClicked: {
                clip.text = row.password
                clip.selectAll()
                clip.copy()
                clip.text = ""
                const shown = SnackBar.durationMs
                SnackBar.durationMs = 1000
                SnackBar.show(row, L10n.roomPasswordCopied, false)
                SnackBar.durationMs = shown
            }
        }
    }
}
