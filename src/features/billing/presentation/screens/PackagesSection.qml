import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Billing

// The packages: a spinner, the failure, "Packages unavailable", or one row per package.
GlassCard {
    id: section
    objectName: "packagesSection"

    required property WalletViewModel viewModel
    readonly property int status: section.viewModel.packagesStatus

    contentItem: ColumnLayout {
        spacing: 0
        Spinner {
            objectName: "packagesSpinner"
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 12
            width: 28
            height: 28
            color: AppColors.primary
            visible: section.status === WalletViewModel.PackagesWaiting
            running: visible
        }
        AppText {
            objectName: "packagesMessage"
            Layout.fillWidth: true
            visible: section.status === WalletViewModel.PackagesFailed
                     || section.status === WalletViewModel.PackagesEmpty
            text: section.status === WalletViewModel.PackagesFailed ? section.viewModel.packagesError
                                                                     : L10n.billingPackagesUnavailable
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: section.status === WalletViewModel.PackagesFailed ? AppColors.error
                                                                      : AppColors.textSecondary
        }
        LayoutRepeater {
            model: section.status === WalletViewModel.PackagesShown ? section.viewModel.packages : null
            delegate: ColumnLayout {
                id: entry
                required property int index
                required property string packageId
                required property string name
                required property var highlights
                required property string price
                required property string buyLabel
                required property bool recommended
                required property bool busy
                required property bool actionable
                required property string confirmText
                Layout.fillWidth: true
                spacing: 0
                Rectangle {
                    visible: entry.index > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    Layout.bottomMargin: 14
                    implicitHeight: 1
                    color: AppColors.border
                }
                PackageRow {
                    Layout.fillWidth: true
                    packageId: entry.packageId
                    name: entry.name
                    highlights: entry.highlights
                    price: entry.price
                    buyLabel: entry.buyLabel
                    recommended: entry.recommended
                    busy: entry.busy
                    actionable: entry.actionable
                    // Money is spent only after the package and its price were confirmed.
                    onBuy: id => confirmPurchase.ask(id, entry.confirmText, entry.buyLabel)
                }
            }
        }
    }

    AppDialog {
        id: confirmPurchase
        objectName: "purchaseConfirmDialog"
        property string packageId
        property string question
        property string actionText
        function ask(id, question, action) {
            confirmPurchase.packageId = id
            confirmPurchase.question = question
            confirmPurchase.actionText = action
            confirmPurchase.open()
        }
        parent: Overlay.overlay
        asks: true
        width: Math.min(440, parent ? parent.width - 48 : 440)
        contentItem: AppText {
            objectName: "purchaseQuestion"
            text: confirmPurchase.question
            textFormat: Text.PlainText
            textStyle: "titleMedium"
            wrapMode: Text.Wrap
        }
        footer: DialogActions {
            TextButton {
                objectName: "purchaseCancel"
                text: L10n.cancel
                onClicked: confirmPurchase.close()
            }
            TextButton {
                objectName: "purchaseConfirm"
                text: confirmPurchase.actionText
                onClicked: {
                    confirmPurchase.close()
                    section.viewModel.buy(confirmPurchase.packageId)
                }
            }
        }
    }
}
