pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.Settings

// The devices the service trusts for this account, and the new-device approval switch.
Page {
    id: page
    objectName: "page:TrustedDevicesScreen"

    property RoutePage routePage
    required property TrustedDevicesViewModel viewModel
    readonly property TrustedDevicesViewModel vm: page.viewModel

    background: Rectangle { color: AppColors.background }

    header: Item {
        implicitHeight: 56
        ToolButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: !!page.routePage && page.routePage.router.canPop
            contentItem: AppIcon { name: "arrow_back"; size: 22 }
            onClicked: page.routePage.close()
        }
        AppText {
            anchors.centerIn: parent
            text: L10n.trustedDevicesTitle
            textStyle: "titleLarge"
            font.weight: Font.DemiBold
        }
        ToolButton {
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            enabled: !page.vm.loading
            contentItem: AppIcon { name: "refresh"; size: 22 }
            onClicked: page.vm.load()
        }
    }

    BusyIndicator {
        objectName: "devicesSpinner"
        anchors.centerIn: parent
        visible: page.vm.loading
        running: page.vm.loading
    }

    ListView {
        id: list
        objectName: "devicesList"
        anchors.fill: parent
        visible: !page.vm.loading
        model: page.vm.devices
        boundsBehavior: Flickable.DragOverBounds

        PullToRefresh {
            flickable: list
            onRefresh: page.vm.load()
        }

        header: ListSlots.slot
        ColumnLayout {
            parent: list.headerItem
            width: list.width
            spacing: 0
            SettingsSwitchRow {
                objectName: "approvalSwitch"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                icon: "verified_user"
                title: L10n.trustedDevicesToggle
                subtitle: L10n.trustedDevicesToggleHint
                checked: page.vm.newDeviceApproval
                switchEnabled: !page.vm.saving
                onToggled: on => page.vm.setApproval(on)
            }
            AppText {
                objectName: "devicesError"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: page.vm.error.length > 0
                text: page.vm.error
                color: AppColors.error
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            SettingsDivider { Layout.topMargin: 8 }
            AppText {
                objectName: "devicesEmpty"
                Layout.fillWidth: true
                Layout.margins: 32
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                text: L10n.trustedDevicesEmpty
                color: AppColors.textSecondary
            }
        }

        delegate: AppItemDelegate {
            id: deviceRow
            required property int index
            required property string deviceId
            required property bool current
            required property string title
            required property string subtitle
            required property bool revocable
            objectName: "device:" + deviceRow.index
            width: list.width
            contentItem: RowLayout {
                spacing: 14
                AppIcon {
                    name: "smartphone"
                    size: 24
                    color: deviceRow.current ? AppColors.primary
                                                       : AppColors.textSecondary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        objectName: "deviceTitle"
                        Layout.fillWidth: true
                        text: deviceRow.title
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "deviceSubtitle"
                        Layout.fillWidth: true
                        text: deviceRow.subtitle
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                ToolButton {
                    objectName: "revoke"
                    visible: deviceRow.revocable
                    contentItem: AppIcon { name: "logout"; size: 22; color: AppColors.error }
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.trustedDevicesRevoke
                    onClicked: {
                        revokeDialog.deviceId = deviceRow.deviceId
                        revokeDialog.open()
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: revokeDialog
        objectName: "revokeDialog"
        parent: Overlay.overlay
        property string deviceId
        text: L10n.trustedDevicesRevokeConfirm
        confirmText: L10n.trustedDevicesRevoke
        acceptName: "confirmRevoke"
        onAccepted: page.vm.revoke(revokeDialog.deviceId)
    }
}
