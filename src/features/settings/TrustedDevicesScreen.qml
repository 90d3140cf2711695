import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Settings

// The devices the service trusts for this account, and the new-device approval switch.
Page {
    id: page
    objectName: "page:TrustedDevicesScreen"

    property var routePage

    background: Rectangle { color: AppColors.background }

    TrustedDevicesViewModel {
        id: vm
        Component.onCompleted: vm.load()
    }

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
            enabled: !vm.loading
            contentItem: AppIcon { name: "refresh"; size: 22 }
            onClicked: vm.load()
        }
    }

    BusyIndicator {
        objectName: "devicesSpinner"
        anchors.centerIn: parent
        visible: vm.loading
        running: vm.loading
    }

    ListView {
        id: list
        objectName: "devicesList"
        anchors.fill: parent
        visible: !vm.loading
        model: vm.devices
        boundsBehavior: Flickable.DragOverBounds
        // Pulling the list down past its top reloads it.
        onDragEnded: if (list.contentY < -72) vm.load()

        header: ColumnLayout {
            width: list.width
            spacing: 0
            SettingsSwitchRow {
                objectName: "approvalSwitch"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                icon: "verified_user"
                title: L10n.trustedDevicesToggle
                subtitle: L10n.trustedDevicesToggleHint
                checked: vm.newDeviceApproval
                switchEnabled: !vm.saving
                onToggled: on => vm.setApproval(on)
            }
            AppText {
                objectName: "devicesError"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: vm.error.length > 0
                text: vm.error
                color: AppColors.error
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            SettingsDivider { Layout.topMargin: 8 }
            AppText {
                objectName: "devicesEmpty"
                Layout.fillWidth: true
                Layout.margins: 32
                visible: vm.devices.length === 0
                horizontalAlignment: Text.AlignHCenter
                text: L10n.trustedDevicesEmpty
                color: AppColors.textSecondary
            }
        }

        delegate: ItemDelegate {
            id: deviceRow
            required property var modelData
            required property int index
            objectName: "device:" + index
            width: list.width
            contentItem: RowLayout {
                spacing: 14
                AppIcon {
                    name: "smartphone"
                    size: 24
                    color: deviceRow.modelData.current ? AppColors.primary
                                                       : AppColors.textSecondary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        objectName: "deviceTitle"
                        Layout.fillWidth: true
                        text: deviceRow.modelData.title
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "deviceSubtitle"
                        Layout.fillWidth: true
                        text: deviceRow.modelData.subtitle
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                ToolButton {
                    objectName: "revoke"
                    visible: deviceRow.modelData.revocable
                    contentItem: AppIcon { name: "logout"; size: 22; color: AppColors.error }
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.trustedDevicesRevoke
                    onClicked: {
                        revokeDialog.deviceId = deviceRow.modelData.id
                        revokeDialog.open()
                    }
                }
            }
        }
    }

    AppDialog {
        id: revokeDialog
        objectName: "revokeDialog"
        parent: Overlay.overlay
        width: Math.min(440, parent ? parent.width - 48 : 440)
        property string deviceId
        contentItem: AppText {
            text: L10n.trustedDevicesRevokeConfirm
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: L10n.cancel
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmRevoke"
                flat: true
                text: L10n.trustedDevicesRevoke
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: vm.revoke(revokeDialog.deviceId)
    }
}
