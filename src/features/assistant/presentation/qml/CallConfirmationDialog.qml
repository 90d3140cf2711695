pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Asks before the assistant starts a room call. Only its buttons close it: `answered(1)` to
// call, `answered(0)` to cancel.
AppDialog {
    id: dialog
    objectName: "callConfirmationDialog"

    property string calleeName

    signal answered(int choice)

    asks: true
    closePolicy: Popup.NoAutoClose
    width: Math.min(360, parent ? parent.width - 48 : 360)
    background: Rectangle {
        radius: 20
        color: AppColors.card
    }

    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            radius: 36
            color: Qt.rgba(AppColors.accent.r, AppColors.accent.g, AppColors.accent.b, 0.15)
            AppIcon {
                anchors.centerIn: parent
                name: "call"
                size: 36
                color: AppColors.accent
            }
        }
        Item { implicitHeight: 16 }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.assistantCallConfirm
            color: AppColors.textPrimary
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Item { implicitHeight: 8 }
        AppText {
            objectName: "callConfirmationCallee"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            // A name from the model: never markup.
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.calleeName
            color: AppColors.accent
            font.pixelSize: 18
            font.weight: Font.Medium
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "callConfirmationCancel"
            Layout.bottomMargin: 20
            flat: true
            font.pixelSize: 16
            contentItem: AppText {
                text: L10n.cancel
                color: AppColors.textSecondary
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.answered(0)
                dialog.close()
            }
        }
        Button {
            objectName: "callConfirmationCall"
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            background: Rectangle {
                radius: 12
                color: AppColors.accent
            }
            contentItem: RowLayout {
                spacing: 8
                AppIcon {
                    name: "call"
                    size: 20
                    color: "white"
                }
                AppText {
                    Layout.alignment: Qt.AlignVCenter
                    text: L10n.chatCall
                    color: "white"
                    font.pixelSize: 16
                    verticalAlignment: Text.AlignVCenter
                }
            }
            onClicked: {
                dialog.answered(1)
                dialog.close()
            }
        }
    }
}
