pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// A new poll: question, 2 to 10 options, anonymous and multiple-choice switches. Create closes
// the sheet only when the poll went out.
AppBottomSheet {
    id: sheet
    objectName: "createPollSheet"
    // Opened by the program only; a drag closes it.
    interactive: visible
    property ChatAttachments attachments: null

    PollDraft { id: draft }

    onAboutToShow: {
        question.text = ""
        anonymous.checked = false
        multiple.checked = false
        draft.reset()
    }
    onOpened: question.forceActiveFocus()

    contentItem: Flickable {
        implicitHeight: Math.min(column.implicitHeight, 560)
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 10
            AppText {
                text: L10n.messengerCreatePoll
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.Bold
                color: AppColors.textPrimary
            }
            TextField {
                id: question
                objectName: "pollQuestion"
                Layout.fillWidth: true
                placeholderText: L10n.messengerPollQuestion
            }
            LayoutRepeater {
                model: draft.options
                delegate: RowLayout {
                    id: optionRow
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    TextField {
                        objectName: "pollOption" + optionRow.index
                        Layout.fillWidth: true
                        placeholderText: L10n.messengerPollOption(optionRow.index + 1)
                        text: optionRow.modelData
                        onTextEdited: draft.setOption(optionRow.index, text)
                    }
                    ToolButton {
                        objectName: "removeOption" + optionRow.index
                        visible: draft.canRemove
                        onClicked: draft.remove(optionRow.index)
                        contentItem: AppIcon { name: "remove_circle_outline"; size: 22; color: AppColors.error }
                    }
                }
            }
            Button {
                objectName: "addOption"
                visible: draft.canAdd
                flat: true
                onClicked: draft.add()
                contentItem: RowLayout {
                    spacing: 6
                    AppIcon { name: "add"; size: 20; color: AppColors.accent }
                    AppText { text: L10n.messengerPollAddOption; textFormat: Text.PlainText; color: AppColors.accent }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                AppText { Layout.fillWidth: true; text: L10n.messengerPollAnonymous; textFormat: Text.PlainText; color: AppColors.textPrimary }
                Switch { id: anonymous; objectName: "pollAnonymous" }
            }
            RowLayout {
                Layout.fillWidth: true
                AppText { Layout.fillWidth: true; text: L10n.messengerPollMultiple; textFormat: Text.PlainText; color: AppColors.textPrimary }
                Switch { id: multiple; objectName: "pollMultiple" }
            }
            Button {
                objectName: "createPoll"
                Layout.fillWidth: true
                implicitHeight: 48
                background: Rectangle { radius: 12; color: AppColors.accent }
                contentItem: AppText {
                    text: L10n.create
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.weight: Font.Bold
                    color: "black"
                }
                onClicked: {
                    if (sheet.attachments && sheet.attachments.createPoll(question.text, draft.options, anonymous.checked, multiple.checked))
                        sheet.close()
                }
            }
        }
    }
}
