import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Tells the user a request was refused for lack of funds: how much it needs, how much is
// there, and the way to the wallet. Amounts arrive as micro-ORV texts.
AppBottomSheet {
    id: sheet
    objectName: "insufficientFundsSheet"

    property string requiredAmount: "0"
    property string availableAmount: "0"

    // "Top up" was chosen; the sheet closes itself.
    signal topUpChosen()

    height: implicitHeight
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: Item {
        implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        // A readable column on a wide window.
        width: Math.min(parent.width, 480)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: AppColors.alpha(AppColors.primary, 12)
            AppIcon {
                anchors.centerIn: parent
                name: "account_balance_wallet"
                size: 32
                color: AppColors.primary
            }
        }
        AppText {
            objectName: "insufficientFundsTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.billingInsufficientFundsTitle
            textStyle: "titleLarge"
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.billingInsufficientFundsSubtitle
            color: AppColors.textSecondary
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: amounts.implicitHeight + 24
            radius: 12
            color: AppColors.alpha(AppColors.primary, 8)
            RowLayout {
                id: amounts
                anchors.centerIn: parent
                spacing: 12
                AppText {
                    objectName: "requiredAmount"
                    text: L10n.billingRequiredLine(sheet.requiredAmount)
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    implicitWidth: 1
                    implicitHeight: 18
                    color: AppColors.border
                }
                AppText {
                    objectName: "availableAmount"
                    text: L10n.billingAvailableLine(sheet.availableAmount)
                    color: AppColors.textSecondary
                }
            }
        }
        FilledButton {
            objectName: "topUpButton"
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: L10n.billingTopUp
            onClicked: {
                sheet.close()
                sheet.topUpChosen()
            }
        }
        Button {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            font.capitalization: Font.MixedCase
            text: L10n.cancel
            onClicked: sheet.close()
        }
    }
    }
}
