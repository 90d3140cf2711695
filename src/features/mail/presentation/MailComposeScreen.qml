pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Mail

// Writing one message. Every way back goes through leave(): unsent text is offered as a draft.
Page {
    id: page
    objectName: "mailComposeScreen"

    property RoutePage routePage
    required property MailComposeViewModel viewModel

    background: Rectangle { color: AppColors.background }

    // Every back action (the shell's Esc, the back button, the platform's back key) is a
    // close request this page answers: unsent text is offered as a draft first.
    Component.onCompleted: if (page.routePage) page.routePage.answersCloseRequest = true
    // Made for typing: the first field still empty takes what is typed (the body of a reply).
    StackView.onActivated: {
        const first = toField.text.length === 0 ? toField
                    : subjectField.text.length === 0 ? subjectField : bodyField
        first.forceActiveFocus()
    }

    function leave() {
        if (page.viewModel.leaveAction() === MailComposeViewModel.CloseNow)
            page.viewModel.discardAndClose()
        else
            draftDialog.open()
    }
    function requestLeave() {
        if (page.routePage)
            page.routePage.requestClose()
        else
            page.leave()
    }

    Connections {
        target: page.routePage
        function onCloseRequested() { page.leave() }
    }

    Keys.onEscapePressed: page.requestLeave()
    Keys.onBackPressed: page.requestLeave()

    Connections {
        target: page.viewModel
        function onNotice(text) { SnackBar.show(page, text, false) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                onClicked: page.requestLeave()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: L10n.mailCompose
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "attachButton"
                onClicked: fileDialog.open()
                contentItem: AppIcon { name: "attach_file"; size: 22; color: AppColors.textPrimary }
            }
            ToolButton {
                objectName: "sendButton"
                enabled: !page.viewModel.reading
                onClicked: page.viewModel.send()
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    AppIcon {
                        anchors.centerIn: parent
                        visible: !page.viewModel.sending && !page.viewModel.reading
                        name: "send"
                        size: 22
                        color: AppColors.primary
                    }
                    Spinner {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        strokeWidth: 2
                        color: AppColors.primary
                        visible: page.viewModel.sending || page.viewModel.reading
                        running: visible
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        TextField {
            id: toField
            objectName: "toField"
            Layout.fillWidth: true
            placeholderText: L10n.mailTo
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
            text: page.viewModel.to
            onTextEdited: page.viewModel.to = text
        }
        TextField {
            id: subjectField
            objectName: "subjectField"
            Layout.fillWidth: true
            placeholderText: L10n.mailSubject
            text: page.viewModel.subject
            onTextEdited: page.viewModel.subject = text
        }
        Flow {
            Layout.fillWidth: true
            visible: page.viewModel.attachments.length > 0
            spacing: 8
            Repeater {
                model: page.viewModel.attachments
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: "composeAttachment"
                    width: Math.min(chipRow.implicitWidth + 20, 260)
                    height: 32
                    radius: 16
                    color: "transparent"
                    border.width: 1
                    border.color: AppColors.border
                    RowLayout {
                        id: chipRow
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 6
                        spacing: 4
                        AppText {
                            Layout.fillWidth: true
                            text: chip.modelData.filename
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: AppColors.textPrimary
                        }
                        AppIcon {
                            name: "close"
                            size: 16
                            color: AppColors.textSecondary
                            TapArea {
                                anchors.fill: parent
                                onActivated: page.viewModel.removeAttachment(chip.index)
                            }
                        }
                    }
                }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                // Tab moves the focus on: this is no code field.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                id: bodyField
                objectName: "bodyField"
                placeholderText: L10n.mailBody
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                verticalAlignment: TextEdit.AlignTop
                background: null
                text: page.viewModel.body
                onTextChanged: if (text !== page.viewModel.body) page.viewModel.body = text
            }
        }
    }

    AppFileDialog {
        id: fileDialog
        objectName: "attachFileDialog"
        host: page
        onAccepted: file => page.viewModel.attachFile(file)
    }

    AppDialog {
        id: draftDialog
        objectName: "saveDraftDialog"
        parent: Overlay.overlay
        title: L10n.mailSaveDraft
        footer: DialogActions {
            TextButton {
                objectName: "discardDraft"
                text: L10n.delete
                onClicked: { draftDialog.close(); page.viewModel.discardAndClose() }
            }
            TextButton {
                objectName: "saveDraft"
                text: L10n.save
                onClicked: { draftDialog.close(); page.viewModel.saveDraftAndClose() }
            }
        }
    }
}
