pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// The public channel directory: search after a pause, pull down to reload, subscribe or open.
Page {
    id: page
    objectName: "channelDirectoryScreen"

    property RoutePage routePage
    required property ChannelDirectoryViewModel viewModel

    background: Rectangle { color: AppColors.background }
    Component.onCompleted: {
        page.viewModel.start()
        searchField.forceActiveFocus()
    }

    Connections {
        target: page.viewModel
        function onSnack(text: string, isError: bool) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        implicitHeight: 58
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "channelsBackButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.channelsDiscover
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
        ProgressBar {
            objectName: "channelsProgress"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2
            visible: page.viewModel.showsProgress
            indeterminate: true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            implicitHeight: 48
            radius: 12
            color: AppColors.card
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 4
                spacing: 8
                AppIcon { name: "search"; size: 20; color: AppColors.textSecondary }
                TextField {
                    id: searchField
                    objectName: "channelSearchField"
                    Layout.fillWidth: true
                    placeholderText: L10n.channelsSearchHint
                    color: AppColors.textPrimary
                    placeholderTextColor: AppColors.textSecondary
                    background: Item {}
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onTextEdited: page.viewModel.edit(searchField.text)
                    onAccepted: page.viewModel.edit(searchField.text)
                }
                ToolButton {
                    objectName: "channelSearchClear"
                    visible: searchField.text.length > 0
                    onClicked: {
                        searchField.clear()
                        page.viewModel.clear()
                    }
                    contentItem: AppIcon { name: "close"; size: 20; color: AppColors.textSecondary }
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Spinner {
                anchors.centerIn: parent
                color: AppColors.primary
                visible: page.viewModel.body === ChannelDirectoryViewModel.FirstLoad
            }
            ListView {
                id: list
                objectName: "channelList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                clip: true
                // Pulled down past its top, the list reloads, also when it shows nothing.
                boundsBehavior: Flickable.DragOverBounds
                model: page.viewModel.body === ChannelDirectoryViewModel.List ? page.viewModel.channels : null
                header: ListSlots.slot
                ColumnLayout {
                    parent: list.headerItem
                    width: list.width
                    visible: page.viewModel.body === ChannelDirectoryViewModel.Error
                             || page.viewModel.body === ChannelDirectoryViewModel.Empty
                    height: visible ? implicitHeight : 0
                    spacing: 12
                    Item { Layout.preferredHeight: 120 }
                    AppIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: page.viewModel.body === ChannelDirectoryViewModel.Error ? "error_outline" : "explore"
                        size: page.viewModel.body === ChannelDirectoryViewModel.Error ? 48 : 64
                        color: page.viewModel.body === ChannelDirectoryViewModel.Error ? AppColors.error
                                                                                         : AppColors.textSecondary
                    }
                    AppText {
                        objectName: page.viewModel.body === ChannelDirectoryViewModel.Error ? "channelsError" : "channelsEmpty"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: page.viewModel.body === ChannelDirectoryViewModel.Error ? page.viewModel.errorText
                                                                                        : L10n.channelsEmpty
                        textFormat: Text.PlainText
                        color: AppColors.textSecondary
                    }
                }
                delegate: ChannelCard {
                    id: card
                    objectName: "channel_" + card.rowId
                    width: list.width
                    onOpened: page.viewModel.open(card.rowId)
                    onSubscribeRequested: page.viewModel.subscribe(card.rowId)
                }
            }
            PullToRefresh {
                objectName: "channelsPull"
                flickable: list
                onRefresh: page.viewModel.refresh()
            }
        }
    }
}
