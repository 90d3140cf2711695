import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Billing

// The wallet's balance: the amount ("…" while it is read, "—" and the reason after a failure)
// beside a wallet tile.
GlassCard {
    id: card
    objectName: "balanceCard"

    required property WalletViewModel viewModel

    contentItem: RowLayout {
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            AppText {
                objectName: "balanceAmount"
                Layout.fillWidth: true
                text: card.viewModel.balanceText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 30
                font.weight: Font.Bold
                color: AppColors.textPrimary
            }
            AppText {
                objectName: "balanceError"
                Layout.fillWidth: true
                visible: card.viewModel.balanceStatus === WalletViewModel.BalanceFailed
                text: card.viewModel.balanceError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppColors.error
            }
        }
        Rectangle {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            radius: 14
            gradient: Gradient {
                GradientStop { position: 0; color: AppColors.primary }
                GradientStop { position: 1; color: AppColors.primaryDark }
            }
            AppIcon {
                anchors.centerIn: parent
                name: "account_balance_wallet"
                size: 26
                color: "white"
            }
        }
    }
}
