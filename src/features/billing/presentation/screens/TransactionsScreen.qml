import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Billing

// Every wallet operation the service returns, in its order.
Page {
    id: page
    objectName: "transactionsScreen"

    property RoutePage routePage
    required property TransactionsViewModel viewModel

    background: Rectangle { color: AppColors.background }
    header: BillingTitleBar { routePage: page.routePage; title: L10n.billingOperationsTitle }

    TransactionsView { anchors.fill: parent; viewModel: page.viewModel }
}
