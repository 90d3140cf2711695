pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Mail

// Application passwords for outside mail programs. A new password is shown once, in the sheet,
// and kept nowhere else.
Page {
    id: page
    objectName: "mailAppPasswordsScreen"

    property RoutePage routePage
    required property MailAppPasswordsViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text) { SnackBar.show(page, text, false) }
        function onPasswordCreated(label, password) {
            passwordSheet.label = label
            passwordSheet.password = password
            passwordSheet.open()
        }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: L10n.mailAppPasswords
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    component SettingsLines: ColumnLayout {
        id: lines
        property var entries: []
        spacing: 2
        LayoutRepeater {
            model: lines.entries
            delegate: AppText {
                required property string modelData
                text: modelData
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textPrimary
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.viewModel.loading
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: !page.viewModel.loading
        contentHeight: column.implicitHeight + 96
        clip: true

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            AppText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.mailAppPasswordsHint
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            Rectangle {
                objectName: "clientSettingsCard"
                visible: page.viewModel.settingsLines.length > 0
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + 24
                radius: 12
                color: AppColors.card
                border.width: 1
                border.color: AppColors.border
                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    AppText {
                        text: L10n.mailClientSettingsTitle
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    SettingsLines { entries: page.viewModel.settingsLines }
                }
            }
            LayoutRepeater {
                model: page.viewModel.passwords
                delegate: RowLayout {
                    id: row
                    required property var modelData
                    objectName: "appPasswordRow"
                    Layout.fillWidth: true
                    spacing: 12
                    AppIcon { name: "vpn_key"; size: 22; color: AppColors.textSecondary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.textPrimary
                        }
                        AppText {
                            visible: text.length > 0
                            text: row.modelData.created
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                        }
                    }
                    ToolButton {
                        objectName: "revokeButton"
                        onClicked: {
                            revokeDialog.passwordId = row.modelData.id
                            revokeDialog.title = page.viewModel.revokeTitle(row.modelData.label)
                            revokeDialog.open()
                        }
                        contentItem: AppIcon { name: "delete"; size: 20; color: AppColors.error }
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "createPasswordButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        onClicked: { labelField.text = ""; createDialog.open() }
        background: Rectangle { radius: 28; color: AppColors.primary }
        contentItem: AppIcon { name: "add"; size: 24; color: "white" }
    }

    AppDialog {
        id: createDialog
        objectName: "createPasswordDialog"
        parent: Overlay.overlay
        title: L10n.mailAppPasswordCreate
        onOpened: labelField.forceActiveFocus()
        defaultButton: createPasswordConfirm
        contentItem: TextField {
            id: labelField
            objectName: "passwordLabelField"
            implicitWidth: 320
            placeholderText: L10n.mailAppPasswordLabel
        }
        footer: DialogActions {
            TextButton {
                text: L10n.cancel
                onClicked: createDialog.close()
            }
            TextButton {
                id: createPasswordConfirm
                objectName: "createPasswordConfirm"
                text: L10n.mailAppPasswordCreate
                onClicked: {
                    createDialog.close()
                    page.viewModel.create(labelField.text)
                }
            }
        }
    }

    ConfirmDialog {
        id: revokeDialog
        objectName: "revokeDialog"
        property string passwordId
        parent: Overlay.overlay
        title: L10n.mailAppPasswordRevoke
        confirmText: L10n.mailAppPasswordRevoke
        acceptName: "revokeConfirm"
        onAccepted: page.viewModel.revoke(revokeDialog.passwordId)
    }

    AppBottomSheet {
        id: passwordSheet
        objectName: "passwordSheet"
        property string label
        property string password
        parent: Overlay.overlay
        modal: true
        // The password lives only as long as the sheet is open.
        onClosed: passwordSheet.password = ""
        contentItem: ColumnLayout {
            spacing: 12
            AppText {
                Layout.topMargin: 32
                Layout.alignment: Qt.AlignHCenter
                text: passwordSheet.label
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            TextEdit {
                objectName: "passwordText"
                Layout.alignment: Qt.AlignHCenter
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: passwordSheet.password
                font.family: "monospace"
                font.pixelSize: 20
                font.letterSpacing: 1.5
                color: AppColors.textPrimary
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.mailAppPasswordShownOnce
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
            FilledButton {
                objectName: "copyPasswordButton"
                Layout.alignment: Qt.AlignHCenter
                text: L10n.mailAppPasswordCopied
                onClicked: page.viewModel.copyPassword(passwordSheet.password)
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 32
                visible: page.viewModel.settingsLines.length > 0
                spacing: 4
                AppText {
                    text: L10n.mailClientSettingsTitle
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                SettingsLines { entries: page.viewModel.settingsLines }
            }
        }
    }
}
