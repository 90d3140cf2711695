pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Notes

// A note's title and text; the accent follows the title while it is typed.
Page {
    id: page
    objectName: "noteEditScreen"

    property RoutePage routePage
    required property NoteEditorViewModel viewModel
    readonly property color accent: page.viewModel.accent

    background: Rectangle { color: AppColors.background }
    // The note takes what is typed from the first key on: into the title, after what it holds.
    StackView.onActivated: {
        titleField.cursorPosition = titleField.length
        titleField.forceActiveFocus()
    }

    Connections {
        target: page.viewModel
        function onMessage(text, error) { SnackBar.show(page, text, error) }
        function onLeaveFailed(text) {
            unsavedDialog.text = text
            unsavedDialog.open()
        }
    }
    // Back and Escape keep what was typed: the editor saves it before it closes, and asks
    // when that save fails.
    function leave() {
        if (page.viewModel.leave() && page.routePage)
            page.routePage.close(false)
    }
    Binding {
        target: page.routePage
        when: !!page.routePage
        property: "answersCloseRequest"
        value: true
    }
    Connections {
        target: page.routePage
        function onCloseRequested() { page.leave() }
    }
    UnsavedChangesDialog {
        id: unsavedDialog
        onLeaveChosen: page.viewModel.discard()
    }
    Shortcut {
        sequence: "Ctrl+S"
        onActivated: page.viewModel.save()
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        height: 56
        ToolButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onClicked: page.leave()
            contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
        }
        AppText {
            anchors.centerIn: parent
            text: page.viewModel.isNew ? L10n.notesNew : L10n.notesEdit
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        Item {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(saveButton.implicitWidth, 24)
            height: 40
            Spinner {
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: page.viewModel.saving
                running: visible
                color: page.accent
            }
            ToolButton {
                id: saveButton
                objectName: "saveNote"
                anchors.centerIn: parent
                visible: !page.viewModel.saving
                text: L10n.save
                font.weight: Font.Bold
                palette.buttonText: page.accent
                onClicked: page.viewModel.save()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The accent bar, brighter in the middle.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 4
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: page.accent }
                GradientStop { position: 0.5; color: Qt.lighter(page.accent, 1.4) }
                GradientStop { position: 1; color: page.accent }
            }
        }

        TextArea {
            // Tab moves the focus on: this is no code field.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            id: titleField
            objectName: "noteTitleField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            placeholderText: L10n.notesTitleHint
            text: page.viewModel.title
            onTextChanged: page.viewModel.title = text
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.pixelSize: 20
            font.weight: Font.Bold
            color: AppColors.textPrimary
            background: null
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 1
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.5; color: AppColors.alpha(page.accent, 45) }
                GradientStop { position: 1; color: "transparent" }
            }
        }

        ScrollView {
            id: contentScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            // A wrapping text's width comes from the view, not the other way round.
            contentWidth: contentScroll.availableWidth
            TextArea {
                // Tab moves the focus on: this is no code field.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                id: contentField
                objectName: "noteContentField"
                placeholderText: L10n.notesContentHint
                text: page.viewModel.content
                onTextChanged: page.viewModel.content = text
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                verticalAlignment: TextEdit.AlignTop
                font.pixelSize: 15
                color: AppColors.textPrimary
                background: null
            }
        }
    }
}
