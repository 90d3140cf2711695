import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Billing

// The operations list or what stands in for it (spinner, failure with "Retry", empty note);
// always pullable to load again.
Item {
    id: view

    required property TransactionsViewModel viewModel
    readonly property int status: view.viewModel.status

    // A centred block inside a pullable list, for the states without rows.
    component StateBlock: Flickable {
        id: block
        property real share: 0.6
        default property alias content: holder.data
        signal refresh()
        anchors.fill: parent
        contentHeight: Math.max(height + 1, holder.implicitHeight)
        boundsBehavior: Flickable.DragOverBounds
        PullToRefresh { flickable: block; onRefresh: block.refresh() }
        Item {
            width: block.width
            height: block.height * block.share
            Column {
                id: holder
                anchors.centerIn: parent
                width: Math.min(block.width - 48, 420)
                spacing: 12
            }
        }
    }

    StateBlock {
        objectName: "transactionsWaiting"
        visible: view.status === TransactionsViewModel.Waiting
        share: 0.7
        onRefresh: view.viewModel.reload()
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            color: AppColors.primary
            running: view.status === TransactionsViewModel.Waiting
        }
    }

    StateBlock {
        objectName: "transactionsFailed"
        visible: view.status === TransactionsViewModel.Failed
        onRefresh: view.viewModel.reload()
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 48
            color: AppColors.error
        }
        AppText {
            objectName: "transactionsError"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.viewModel.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: AppColors.textPrimary
        }
        FilledButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.billingRetry
            onClicked: view.viewModel.reload()
        }
    }

    StateBlock {
        objectName: "transactionsEmpty"
        visible: view.status === TransactionsViewModel.Empty
        onRefresh: view.viewModel.reload()
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "receipt_long"
            size: 48
            color: AppColors.alpha(AppColors.textPrimary, 35)
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.billingOperationsEmptyTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.billingOperationsEmptySubtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppColors.alpha(AppColors.textPrimary, 55)
        }
    }

    ListView {
        id: operationsList
        objectName: "transactionsList"
        anchors.fill: parent
        // Its rows take no click: the list itself is the Tab stop the keys scroll (no current
        // row takes the focus from it).
        activeFocusOnTab: true
        currentIndex: -1
        visible: view.status === TransactionsViewModel.Shown
        model: view.viewModel.transactions
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        topMargin: 8
        bottomMargin: 24
        reuseItems: true

        // The next page within two screens of the end (see TransactionListModel::showMore),
        // a turn later so that rows never arrive inside the view's own layout.
        function askForMore() {
            if (operationsList.contentY + operationsList.height >=
                    operationsList.originY + operationsList.contentHeight - 2 * operationsList.height)
                view.viewModel.transactions.showMore()
        }
        Timer {
            id: moreLater
            interval: 0
            onTriggered: operationsList.askForMore()
        }
        onContentYChanged: moreLater.restart()
        onContentHeightChanged: moreLater.restart()
        onHeightChanged: moreLater.restart()

        PullToRefresh { flickable: operationsList; onRefresh: view.viewModel.reload() }

        delegate: TransactionListRow {
            width: ListView.view ? ListView.view.width : 0
        }
    }
}
