pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.UserProfile

// The private name for a contact: the original name and one field.
Page {
    id: page
    objectName: "editAliasScreen"

    property var routePage
    required property EditAliasViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                visible: !!page.routePage
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.messengerContactName
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            Button {
                objectName: "aliasSave"
                flat: true
                enabled: !page.viewModel.saving
                text: page.viewModel.saving ? "" : L10n.save
                font.weight: Font.DemiBold
                palette.buttonText: AppColors.primary
                onClicked: page.viewModel.save(field.text)
                Spinner {
                    anchors.centerIn: parent
                    visible: page.viewModel.saving
                    width: 18
                    height: 18
                    strokeWidth: 2
                    color: AppColors.primary
                }
            }
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12
        AppText {
            text: page.viewModel.originalNameText
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        TextField {
            id: field
            objectName: "aliasField"
            Layout.fillWidth: true
            placeholderText: L10n.messengerDisplayName
            text: page.viewModel.initialText
            Component.onCompleted: field.forceActiveFocus()
            onAccepted: page.viewModel.save(field.text)
        }
    }
}
