import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Billing

// The wallet balance as a small pill that opens the wallet. It draws the BalanceBloc the
// page around it provides (the shell lends the application-wide one).
Rectangle {
    id: chip
    objectName: "balanceChip"

    // Set only where no page provides one.
    property BalanceBloc balanceBloc: null
    readonly property BalanceBloc bloc: chip.balanceBloc ?? chip.providedBloc()
    // The page this chip is shown on, found above it.
    readonly property var routePage: chip.pageAbove()

    function pageAbove() {
        for (let item = chip.parent; item; item = item.parent) {
            if (item.routePage)
                return item.routePage
        }
        return null
    }
    function providedBloc() {
        return chip.routePage ? chip.routePage.provided("BalanceBloc") : null
    }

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
            id: balanceText
            objectName: "balanceChipText"
            text: chip.bloc ? chip.bloc.chipText : "—"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppColors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    function openWallet() {
        if (chip.routePage && chip.routePage.router)
            chip.routePage.router.pushLocation(BillingFormat.walletLocation)
    }

    // Reached by Tab; Space and Enter open the wallet as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: chip.openWallet()
    Keys.onReturnPressed: chip.openWallet()
    Keys.onEnterPressed: chip.openWallet()
    Accessible.role: Accessible.Button
    Accessible.name: balanceText.text

    MouseArea {
        objectName: "balanceChipArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.openWallet()
    }
}
