pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// Find a user while typing; a tap opens the direct conversation with a contact, or offers
// a contact request to anyone else.
Page {
    id: page
    objectName: "userSearchScreen"

    property RoutePage routePage
    required property UserSearchViewModel viewModel

    background: Rectangle { color: AppColors.background }
    Component.onCompleted: searchField.forceActiveFocus()

    Connections {
        target: page.viewModel
        function onSnack(text: string, isError: bool) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "userSearchBackButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.userSearchTitle
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        DesktopTextField {
            id: searchField
            objectName: "userSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            iconName: "search"
            label: L10n.userSearchHint
            onTextEdited: page.viewModel.edit(searchField.text)
        }
        AppText {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            text: L10n.userSearchHelper
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: AppColors.textSecondary
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Spinner {
                anchors.centerIn: parent
                color: AppColors.primary
                visible: page.viewModel.body === UserSearchViewModel.Spinner
            }
            AppText {
                objectName: "userSearchNoUsers"
                anchors.centerIn: parent
                visible: page.viewModel.body === UserSearchViewModel.NoUsers
                text: L10n.contactRequestsNoUsers
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            ListView {
                id: hits
                objectName: "userSearchHits"
                anchors.fill: parent
                clip: true
                visible: page.viewModel.body === UserSearchViewModel.Hits
                model: page.viewModel.hits
                delegate: PersonRow {
                    id: hit
                    required property var modelData
                    objectName: "userTile_" + hit.modelData.id
                    width: hits.width
                    avatarUrl: hit.modelData.avatarUrl
                    letter: hit.modelData.letter
                    title: hit.modelData.title
                    subtitle: hit.modelData.subtitle
                    onTapped: {
                        if (!page.viewModel.openIfContact(hit.modelData.id))
                            requestDialog.ask(hit.modelData.id, hit.modelData.title)
                    }
                    Rectangle {
                        implicitWidth: kyc.implicitWidth + 14
                        implicitHeight: 22
                        radius: 8
                        color: AppColors.alpha(AppColors.primary, 15)
                        AppText {
                            id: kyc
                            anchors.centerIn: parent
                            text: "KYC ✓"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.bold: true
                            color: AppColors.primary
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: requestDialog
        objectName: "contactRequestDialog"
        asks: true
        property string userId
        property string name
        function ask(id: string, displayName: string) {
            requestDialog.userId = id
            requestDialog.name = displayName
            requestDialog.open()
        }
        title: L10n.contactRequestTitle
        defaultButton: requestSendButton
        width: Math.min(420, page.width - 48)
        AppText {
            width: requestDialog.availableWidth
            text: L10n.contactRequestConfirm(requestDialog.name)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textPrimary
        }
        footer: DialogActions {
            TextButton {
                objectName: "requestCancelButton"
                text: L10n.cancel
                onClicked: requestDialog.reject()
            }
            TextButton {
                id: requestSendButton
                objectName: "requestSendButton"
                text: L10n.contactRequestSend
                onClicked: requestDialog.accept()
            }
        }
        onAccepted: page.viewModel.sendRequest(requestDialog.userId)
    }
}
