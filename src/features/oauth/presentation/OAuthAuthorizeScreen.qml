import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.OAuth

// Consent for another application that signs its users in with this account. Client name,
// scope labels and descriptions come from the service and are shown as plain text.
Page {
    id: screen
    objectName: "oauthAuthorizeScreen"

    property RoutePage routePage
    required property OAuthConsentController viewModel
    readonly property OAuthAuthorizeBloc bloc: screen.viewModel.bloc
    readonly property bool consent: screen.viewModel.status === OAuthConsentController.Consent
                                    || screen.viewModel.status === OAuthConsentController.Approving
    readonly property bool approving: screen.viewModel.status === OAuthConsentController.Approving
    readonly property bool failed: screen.viewModel.status === OAuthConsentController.Failed

    background: Rectangle { color: AppColors.background }

    header: ColumnLayout {
        spacing: 0
        // Outside the shell the page carries the window strip itself.
        DesktopWindowChrome {
            Layout.fillWidth: true
        }
        AppText {
            Layout.leftMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            text: screen.viewModel.titleText
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
    }

    Spinner {
        objectName: "oauthSpinner"
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: !screen.consent && !screen.failed
        running: visible
    }

    ColumnLayout {
        objectName: "consentView"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 24
        width: Math.min(parent.width - 48, 560)
        visible: screen.consent
        spacing: 0

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: status === Image.Ready ? 64 : 0
            Layout.bottomMargin: status === Image.Ready ? 16 : 0
            visible: status === Image.Ready
            source: screen.bloc && screen.bloc.clientLogo ? screen.bloc.clientLogo : ""
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 128
        }
        AppText {
            objectName: "consentTitle"
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.viewModel.requestText
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: AppColors.textPrimary
        }
        LayoutRepeater {
            model: screen.bloc ? screen.bloc.scopes : []
            delegate: RowLayout {
                id: scopeRow
                required property var modelData
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 16
                AppIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "check_circle_outline"
                    size: 24
                    color: AppColors.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        Layout.fillWidth: true
                        text: scopeRow.modelData.label
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        color: AppColors.textPrimary
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: scopeRow.modelData.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: AppColors.textSecondary
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
        FilledButton {
            id: approveButton
            objectName: "approveButton"
            Layout.fillWidth: true
            enabled: !screen.approving
            text: screen.approving ? "" : screen.viewModel.approveText
            onClicked: screen.bloc.approve()
            Spinner {
                anchors.centerIn: parent
                width: 20
                height: 20
                strokeWidth: 2
                visible: screen.approving
                running: visible
            }
        }
        Button {
            objectName: "cancelButton"
            Layout.fillWidth: true
            Layout.topMargin: 12
            flat: true
            enabled: !screen.approving
            text: screen.viewModel.cancelText
            font.capitalization: Font.MixedCase
            onClicked: screen.bloc.cancel()
        }
    }

    ColumnLayout {
        objectName: "failureView"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: screen.failed
        spacing: 0

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 64
            color: AppColors.error
        }
        AppText {
            objectName: "failureMessage"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.bloc ? screen.bloc.message : ""
            textFormat: Text.PlainText
            color: AppColors.textPrimary
        }
        FilledButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: screen.viewModel.retryText
            onClicked: screen.viewModel.retry()
        }
        Button {
            objectName: "openInBrowserButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            flat: true
            text: screen.viewModel.browserText
            font.capitalization: Font.MixedCase
            onClicked: screen.viewModel.openInBrowser()
        }
    }
}
