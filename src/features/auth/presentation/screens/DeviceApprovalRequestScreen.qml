import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// Another device's pending sign-in, to allow or reject from this signed-in one.
DesktopAdaptiveScaffold {
    id: screen
    objectName: "deviceApprovalRequestScreen"

    property RoutePage routePage
    required property DeviceApprovalRequestModel viewModel
    readonly property DeviceApprovalRequestModel model: screen.viewModel
    readonly property bool answered: screen.model.result.length > 0

    component DetailRow: RowLayout {
        property string icon
        property string value
        Layout.fillWidth: true
        visible: value.length > 0
        spacing: 12
        AppIcon {
            name: parent.icon
            size: 20
            color: AppColors.textSecondary
        }
        AppText {
            Layout.fillWidth: true
            text: parent.value
            wrapMode: Text.WrapAnywhere
        }
    }

    Item {
        implicitHeight: column.implicitHeight + 64

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 32
            spacing: 0

            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                name: screen.answered ? "check_circle" : "shield"
                size: 56
                color: AppColors.primary
            }

            AppText {
                Layout.topMargin: 16
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: !screen.answered
                text: L10n.deviceApprovalSheetTitle
                textStyle: "headlineSmall"
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: !screen.answered
                text: L10n.deviceApprovalSheetBody
                color: AppColors.textSecondary
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                Layout.topMargin: 20
                Layout.fillWidth: true
                visible: !screen.answered
                spacing: 10
                DetailRow {
                    objectName: "deviceRow"
                    icon: "smartphone"
                    value: screen.model.deviceInfo
                }
                DetailRow {
                    objectName: "locationRow"
                    icon: "place"
                    value: screen.model.location
                }
                DetailRow {
                    objectName: "ipRow"
                    icon: "language"
                    value: screen.model.ip
                }
            }

            AppText {
                objectName: "errorText"
                Layout.topMargin: 12
                Layout.fillWidth: true
                visible: !screen.answered && text.length > 0
                text: screen.model.error
                color: AppColors.error
                wrapMode: Text.Wrap
            }

            Button {
                id: deny
                objectName: "denyButton"
                Layout.topMargin: 24
                Layout.fillWidth: true
                implicitHeight: 52
                visible: !screen.answered
                enabled: screen.model.canAnswer
                hoverEnabled: true
                onClicked: screen.model.reject()
                background: Rectangle {
                    radius: 12
                    color: AppColors.error
                    opacity: deny.enabled ? (deny.hovered ? 0.9 : 1) : 0.4
                }
                contentItem: Row {
                    spacing: 8
                    anchors.centerIn: parent
                    AppIcon {
                        name: "block"
                        size: 20
                        color: "white"
                    }
                    Text {
                        text: L10n.deviceApprovalDeny
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: "Inter"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
            }
            OutlinedButton {
                objectName: "allowButton"
                Layout.topMargin: 12
                Layout.fillWidth: true
                visible: !screen.answered
                enabled: screen.model.canAnswer
                text: "\u2713  " + L10n.deviceApprovalAllow
                onClicked: screen.model.approve()
            }

            AppText {
                objectName: "resultText"
                Layout.topMargin: 16
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: screen.answered
                text: screen.model.result
                textStyle: "titleMedium"
                wrapMode: Text.Wrap
            }
            FilledButton {
                objectName: "closeButton"
                Layout.topMargin: 24
                Layout.fillWidth: true
                visible: screen.answered
                text: L10n.voiceClose
                onClicked: screen.model.close()
            }
        }
    }
}
