import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Billing

// What each AI feature costs, as the service's price priceList says.
Page {
    id: page
    objectName: "pricebookScreen"

    property RoutePage routePage
    required property PricebookViewModel viewModel
    readonly property int status: page.viewModel.status

    background: Rectangle { color: AppColors.background }
    header: BillingTitleBar { routePage: page.routePage; title: L10n.billingPricebookTitle }

    Spinner {
        objectName: "pricebookSpinner"
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.status === PricebookViewModel.Waiting
        running: visible
    }

    Column {
        objectName: "pricebookFailed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        visible: page.status === PricebookViewModel.Failed
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 48
            color: AppColors.error
        }
        AppText {
            objectName: "pricebookError"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.viewModel.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: AppColors.textPrimary
        }
        FilledButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.billingRetry
            onClicked: page.viewModel.retry()
        }
    }

    AppText {
        objectName: "pricebookUnavailable"
        anchors.centerIn: parent
        visible: page.status === PricebookViewModel.Unavailable
        text: L10n.billingPricebookUnavailable
        textFormat: Text.PlainText
        color: AppColors.alpha(AppColors.textPrimary, 55)
    }

    ListView {
        id: priceList
        objectName: "pricebookList"
        anchors.fill: parent
        // Its rows take no click: the list itself is the Tab stop the keys scroll (no current
        // row takes the focus from it).
        activeFocusOnTab: true
        currentIndex: -1
        visible: page.status === PricebookViewModel.Shown
        model: page.viewModel.items
        clip: true
        topMargin: 8
        bottomMargin: 24
        delegate: Item {
            id: entry
            required property int index
            required property string title
            required property string subtitle
            required property string price
            width: ListView.view ? ListView.view.width : 0
            height: rowItem.implicitHeight + 24
            PricebookRow {
                id: rowItem
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                title: entry.title
                subtitle: entry.subtitle
                price: entry.price
            }
            Rectangle {
                visible: entry.index > 0
                x: 16
                width: parent.width - 32
                height: 1
                color: AppColors.border
            }
        }
    }
}
