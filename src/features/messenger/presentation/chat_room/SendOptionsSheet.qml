pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The send button's long press: without sound, or later.
AppBottomSheet {
    id: sheet
    objectName: "sendOptionsSheet"
    // Opened by the program only; a drag closes it.
    interactive: visible
    signal silent()
    signal later()

    contentItem: ColumnLayout {
        spacing: 0
        LayoutRepeater {
            model: [
                { key: "silent", label: L10n.chatSendSilently, icon: "notifications_off" },
                { key: "later", label: L10n.chatSendLater, icon: "schedule" }
            ]
            delegate: AppItemDelegate {
                id: option
                required property var modelData
                objectName: "sendOption_" + option.modelData.key
                Layout.fillWidth: true
                onClicked: {
                    sheet.close()
                    option.modelData.key === "silent" ? sheet.silent() : sheet.later()
                }
                contentItem: RowLayout {
                    spacing: 14
                    AppIcon { name: option.modelData.icon; size: 22; color: AppColors.textPrimary }
                    AppText { Layout.fillWidth: true; text: option.modelData.label; textFormat: Text.PlainText; color: AppColors.textPrimary }
                }
            }
        }
    }
}
