pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.GroupSettings

// What an invitation link leads to, why it cannot be used, and the way in.
Page {
    id: page
    objectName: "chatInviteScreen"

    property var routePage
    required property ChatInviteViewModel viewModel
    readonly property ChatInviteViewModel vm: page.viewModel

    function problemText(kind: string): string {
        switch (kind) {
        case "revoked": return L10n.inviteRevoked
        case "expired": return L10n.inviteExpired
        case "exhausted": return L10n.inviteExhausted
        default: return L10n.inviteNotFound
        }
    }

    background: Rectangle { color: AppColors.background }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "chatInviteBack"
                visible: !!page.routePage
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.inviteJoinTitle
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.vm.loading
        running: visible
    }

    AppText {
        objectName: "chatInviteNotFound"
        anchors.centerIn: parent
        visible: !page.vm.loading && !page.vm.hasPreview
        text: L10n.inviteNotFound
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !page.vm.loading && page.vm.hasPreview
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96
            implicitHeight: 96
            radius: 48
            clip: true
            color: AppColors.alpha(AppColors.primary, 15)
            AppIcon {
                anchors.centerIn: parent
                visible: avatar.status !== Image.Ready
                name: "group"
                size: 44
                color: AppColors.primary
            }
            Image {
                id: avatar
                anchors.fill: parent
                visible: status === Image.Ready
                source: page.vm.avatarUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }
        AppText {
            objectName: "chatInviteName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.vm.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.inviteMembers(page.vm.memberCount)
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        AppText {
            Layout.fillWidth: true
            visible: page.vm.description.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: page.vm.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textPrimary
        }
        Item { implicitHeight: 8 }
        FilledButton {
            objectName: "chatInviteOpen"
            Layout.alignment: Qt.AlignHCenter
            visible: page.vm.action === "open"
            text: L10n.inviteOpen
            onClicked: page.vm.open()
        }
        FilledButton {
            objectName: "chatInviteJoin"
            Layout.alignment: Qt.AlignHCenter
            visible: page.vm.action === "join"
            enabled: !page.vm.joining
            text: page.vm.joining ? "" : L10n.inviteJoinAction
            onClicked: page.vm.join()
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: page.vm.joining
                running: visible
            }
        }
        AppText {
            objectName: "chatInviteProblem"
            Layout.fillWidth: true
            visible: page.vm.action === "problem"
            horizontalAlignment: Text.AlignHCenter
            text: page.problemText(page.vm.problemKind)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.error
        }
    }
}
