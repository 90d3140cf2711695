pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Mesh

// The incoming peer-to-peer call: who calls, and decline or accept.
Pane {
    id: sheet
    objectName: "meshIncomingCallSheet"

    required property MeshIncomingCallSheetModel viewModel

    padding: 24
    implicitWidth: 348
    implicitHeight: column.implicitHeight + topPadding + bottomPadding
    background: Rectangle { radius: 20; color: AppColors.card }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 88
            height: 88
            radius: 44
            color: AppColors.primary
            clip: true
            CentredText {
                visible: photo.status !== Image.Ready
                text: sheet.viewModel.initial
                textFormat: Text.PlainText
                font.pixelSize: 36
                font.weight: Font.Bold
                color: "white"
            }
            Image {
                id: photo
                anchors.fill: parent
                source: sheet.viewModel.avatarUrl
                fillMode: Image.PreserveAspectCrop
                visible: status === Image.Ready
            }
        }
        AppText {
            objectName: "meshIncomingName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: sheet.viewModel.displayName
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.meshIncomingCallLabel
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 12
            Button {
                objectName: "mesh-incoming-decline"
                Layout.fillWidth: true
                enabled: !sheet.viewModel.handled
                background: Rectangle { radius: 12; color: "#DC2626" }
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    AppIcon { name: "call_end"; size: 18; color: "white" }
                    AppText { text: L10n.incomingCallDecline; textFormat: Text.PlainText; color: "white" }
                    Item { Layout.fillWidth: true }
                }
                onClicked: sheet.viewModel.decline()
            }
            Button {
                objectName: "mesh-incoming-accept"
                Layout.fillWidth: true
                enabled: !sheet.viewModel.handled
                background: Rectangle { radius: 12; color: "#16A34A" }
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    AppIcon { name: "call"; size: 18; color: "white" }
                    AppText { text: L10n.incomingCallAccept; textFormat: Text.PlainText; color: "white" }
                    Item { Layout.fillWidth: true }
                }
                onClicked: sheet.viewModel.accept()
            }
        }
    }
}
