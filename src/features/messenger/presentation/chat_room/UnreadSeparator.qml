pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The divider above the first unread message.
RowLayout {
    objectName: "unreadSeparator"
    spacing: 8

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: AppColors.alpha(AppColors.accent, 50)
    }
    AppText {
        text: L10n.chatUnreadDivider
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: AppColors.accent
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: AppColors.alpha(AppColors.accent, 50)
    }
}
