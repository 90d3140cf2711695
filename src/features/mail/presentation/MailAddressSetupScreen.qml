import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Mail

// Choosing the mailbox address, or putting it off.
Page {
    id: page
    objectName: "mailAddressSetupScreen"

    property RoutePage routePage
    required property MailAddressSetupViewModel viewModel
    readonly property int status: page.viewModel.status

    background: Rectangle { color: AppColors.background }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        spacing: 16

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "alternate_email"
            size: 64
            color: AppColors.primary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.mailNoAccountTitle
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.mailNoAccountBody
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: field
                objectName: "addressField"
                Layout.fillWidth: true
                focus: true
                placeholderText: L10n.mailAddressHint
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextEdited: page.viewModel.setText(text)
                // Enter submits the form as its button does.
                onAccepted: if (page.viewModel.canCreate && !page.viewModel.creating) page.viewModel.create()
                Component.onCompleted: forceActiveFocus()
            }
            Spinner {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                color: AppColors.primary
                visible: page.viewModel.checking
                running: visible
            }
            AppText {
                text: page.viewModel.domainSuffix
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
        }
        AppText {
            objectName: "addressStatus"
            Layout.fillWidth: true
            visible: text.length > 0
            text: page.viewModel.statusText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: page.status === MailAddressSetupViewModel.Available ? AppColors.success
                                                                        : AppColors.error
        }
        LoadingButton {
            objectName: "createAddressButton"
            Layout.fillWidth: true
            label: L10n.mailCreateAddress
            isLoading: page.viewModel.creating
            actionable: page.viewModel.canCreate
            onActivated: page.viewModel.create()
        }
        Button {
            objectName: "laterButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: L10n.mailSetupLater
            onClicked: page.viewModel.later()
        }
    }
}
