import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Billing

// The wallet: balance, top-up packages and the latest operations; pulled down, it reads the
// balance and the packages again.
Page {
    id: page
    objectName: "walletScreen"

    property RoutePage routePage
    required property WalletViewModel viewModel

    background: Rectangle { color: AppColors.background }
    header: BillingTitleBar { routePage: page.routePage; title: L10n.billingWalletTitle }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    Flickable {
        id: list
        objectName: "walletList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        // Pullable even when everything fits.
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick

        PullToRefresh {
            flickable: list
            onRefresh: page.viewModel.refresh()
        }

        ColumnLayout {
            id: column
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((list.width - width) / 2)
            y: 16
            width: Math.min(list.width - 32, 720)
            spacing: 12

            WalletSectionHeader { Layout.fillWidth: true; title: L10n.billingCurrentBalance }
            BalanceCard { Layout.fillWidth: true; viewModel: page.viewModel }
            WalletSectionHeader {
                Layout.fillWidth: true
                Layout.topMargin: 8
                title: L10n.billingPackagesTitle
            }
            PackagesSection { Layout.fillWidth: true; viewModel: page.viewModel }
            RecentTransactionsSection {
                Layout.fillWidth: true
                Layout.topMargin: 8
                viewModel: page.viewModel
            }
        }
    }
}
