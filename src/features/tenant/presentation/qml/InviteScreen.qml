import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Tenant

// An invitation to an organisation: accept or decline.
Page {
    id: page
    objectName: "inviteScreen"

    property var routePage
    required property InviteViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 400)
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 88
            implicitHeight: 88
            radius: 44
            color: AppColors.alpha(AppColors.primary, 10)
            AppIcon { anchors.centerIn: parent; name: "mail"; size: 42; color: AppColors.primary }
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.acceptInvitationTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: Font.Bold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.acceptInvitationDesc
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        LoadingButton {
            objectName: "acceptInvitation"
            Layout.fillWidth: true
            Layout.topMargin: 12
            label: L10n.acceptInvitation
            isLoading: page.viewModel.busy
            onActivated: page.viewModel.accept()
        }
        Button {
            id: reject
            objectName: "rejectInvitation"
            flat: true
            Layout.alignment: Qt.AlignHCenter
            text: L10n.reject
            onClicked: page.viewModel.reject()
            contentItem: AppText {
                text: reject.text
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
        }
    }
}
