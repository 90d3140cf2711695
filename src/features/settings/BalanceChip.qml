import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// Stands in for the wallet balance chip until billing brings its own.
Rectangle {
    id: chip
    objectName: "balanceChip"

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 30
    radius: 15
    color: AppColors.alpha(AppColors.primary, 12)
    border.width: 1
    border.color: AppColors.alpha(AppColors.primary, 30)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            name: "account_balance_wallet"
            size: 16
            color: AppColors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: "—"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppColors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
