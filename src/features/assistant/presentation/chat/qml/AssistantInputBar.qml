pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.AssistantChat

// Attach, type (up to five visible lines) and send: Enter sends, Shift+Enter is a line break.
Rectangle {
    id: bar
    objectName: "assistantInputBar"

    required property AssistantInputBarModel model

    implicitHeight: row.implicitHeight + 12
    color: AppColors.surface
    // Whenever the bar comes on screen (the page opened, the chat connected), what is typed
    // lands in its field.
    function takeFocus() {
        if (bar.visible)
            field.forceActiveFocus()
    }
    onVisibleChanged: bar.takeFocus()
    Rectangle {
        width: parent.width
        height: 1
        color: AppColors.alpha(AppColors.border, 20)
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4
        Spinner {
            visible: bar.model.uploading
            running: visible
            implicitWidth: 22
            implicitHeight: 22
            Layout.alignment: Qt.AlignBottom
            color: AppColors.primary
        }
        ToolButton {
            objectName: "assistantAttach"
            visible: !bar.model.uploading
            Layout.alignment: Qt.AlignBottom
            contentItem: AppIcon { name: "attach_file"; size: 22; color: AppColors.textSecondary }
            ToolTip.visible: hovered
            ToolTip.text: L10n.assistantAttachFile
            onClicked: bar.model.attach()
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(field.implicitHeight, field.font.pixelSize * 1.4 * 5 + 16)
            TextArea {
                id: field
                objectName: "assistantChatField"
                placeholderText: L10n.assistantChatHint
                wrapMode: TextArea.Wrap
                background: null
                text: bar.model.text
                onTextChanged: if (bar.model.text !== text) bar.model.text = text
                // Tab moves on, as in every other field of the page.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                // A keyboard user can send; Shift+Enter still breaks the line.
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        event.accepted = true
                        if (bar.model.canSend)
                            bar.model.send()
                    }
                }
            }
        }
        ToolButton {
            objectName: "assistantSend"
            enabled: bar.model.canSend
            Layout.alignment: Qt.AlignBottom
            contentItem: AppIcon {
                name: "send"
                size: 22
                color: bar.model.canSend ? AppColors.primary
                                         : AppColors.alpha(AppColors.textPrimary, 30)
            }
            onClicked: bar.model.send()
        }
    }
}
