import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Billing

// The latest operations with a button to all of them.
ColumnLayout {
    id: section
    objectName: "recentSection"

    required property WalletViewModel viewModel
    readonly property int status: section.viewModel.recentStatus

    spacing: 10

    WalletSectionHeader {
        Layout.fillWidth: true
        title: L10n.billingRecentOperations
        actionText: L10n.billingAllOperations
        onActionClicked: section.viewModel.openAllOperations()
    }
    GlassCard {
        Layout.fillWidth: true
        contentItem: ColumnLayout {
            spacing: 0
            AppText {
                objectName: "recentMessage"
                Layout.fillWidth: true
                visible: section.status !== WalletViewModel.RecentShown
                text: section.status === WalletViewModel.RecentEmpty ? L10n.billingNoOperations : "—"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            LayoutRepeater {
                objectName: "recentRows"
                model: section.status === WalletViewModel.RecentShown ? section.viewModel.recent : null
                delegate: ColumnLayout {
                    id: entry
                    required property int index
                    required property string title
                    required property string subtitle
                    required property string amount
                    required property bool credit
                    required property string icon
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        visible: entry.index > 0
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        implicitHeight: 1
                        color: AppColors.border
                    }
                    WalletTransactionRow {
                        Layout.fillWidth: true
                        title: entry.title
                        subtitle: entry.subtitle
                        amount: entry.amount
                        credit: entry.credit
                        icon: entry.icon
                    }
                }
            }
        }
    }
}
