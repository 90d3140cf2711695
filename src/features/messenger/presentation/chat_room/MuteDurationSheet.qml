pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// How long to mute the conversation; each row closes the sheet, then mutes.
AppBottomSheet {
    id: sheet
    objectName: "muteSheet"

    required property ChatRoomTools tools

    interactive: sheet.opened
    padding: 0
    topPadding: 24
    bottomPadding: 12

    ColumnLayout {
        width: sheet.width
        spacing: 0
        AppText {
            Layout.leftMargin: 20
            Layout.bottomMargin: 8
            text: L10n.muteNotifications
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: AppColors.textPrimary
        }
        LayoutRepeater {
            model: [
                { key: "muteFor1Hour", minutes: 60, icon: "schedule" },
                { key: "muteFor8Hours", minutes: 480, icon: "schedule" },
                { key: "muteFor2Days", minutes: 2880, icon: "schedule" },
                { key: "muteForever", minutes: -1, icon: "volume_off" }
            ]
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                objectName: "mute_" + row.modelData.minutes
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 16
                    AppIcon { name: row.modelData.icon; size: 22; color: AppColors.textSecondary }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.key === "muteFor1Hour" ? L10n.muteFor1Hour
                            : row.modelData.key === "muteFor8Hours" ? L10n.muteFor8Hours
                            : row.modelData.key === "muteFor2Days" ? L10n.muteFor2Days : L10n.muteForever
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: AppColors.textPrimary
                    }
                }
                onClicked: {
                    sheet.close()
                    sheet.tools.muteFor(row.modelData.minutes)
                }
            }
        }
    }
}
