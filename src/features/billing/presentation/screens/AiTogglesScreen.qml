import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Billing

// Switches for each paid AI feature of the account.
Page {
    id: page
    objectName: "aiTogglesScreen"

    property RoutePage routePage
    required property AiTogglesViewModel viewModel

    background: Rectangle { color: AppColors.background }
    header: BillingTitleBar { routePage: page.routePage; title: L10n.billingAiFeaturesTitle }

    Connections {
        target: page.viewModel
        // The latest failure replaces a notice still showing.
        function onFailed(text) { SnackBar.show(page, text, true) }
    }

    AiTogglesView { anchors.fill: parent; viewModel: page.viewModel }
}
