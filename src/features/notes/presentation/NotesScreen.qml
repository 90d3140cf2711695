pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Notes

// The notes: the voice assistant's strip, the conflict banner and the notes as cards, with
// the voice and add buttons at the bottom right.
Page {
    id: page
    objectName: "notesScreen"

    property RoutePage routePage
    required property NotesViewModel viewModel
    readonly property NotesVoiceAssistant voice: page.viewModel.voice

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onMessage(text, error) { SnackBar.show(page, text, error) }
        function onConflictRequested(id, mineTitle, mineText, theirsTitle, theirsText) {
            conflictDialog.noteId = id
            conflictDialog.mineTitle = mineTitle
            conflictDialog.mineText = mineText
            conflictDialog.theirsTitle = theirsTitle
            conflictDialog.theirsText = theirsText
            conflictDialog.open()
        }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        height: 56
        AppText {
            anchors.centerIn: parent
            text: L10n.notesTitle
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The voice strip while the assistant runs.
        Rectangle {
            objectName: "voiceStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: page.voice.active
            color: page.voice.speaking ? AppColors.alpha(AppColors.accent, 15) : AppColors.card
            RowLayout {
                anchors.centerIn: parent
                spacing: 8
                AppIcon {
                    name: page.voice.speaking ? "volume_up" : "hearing"
                    size: 18
                    color: page.voice.speaking ? AppColors.accent : AppColors.textSecondary
                }
                AppText {
                    text: page.voice.speaking ? L10n.notesAssistantSpeaking : L10n.notesListening
                    textFormat: Text.PlainText
                    color: page.voice.speaking ? AppColors.accent : AppColors.textSecondary
                }
            }
        }

        // Notes waiting for the user's decision.
        Rectangle {
            objectName: "conflictBanner"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: page.viewModel.conflictCount > 0
            color: "#FFF3E0"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                AppIcon { name: "warning"; size: 18; color: "#F57C00" }
                AppText {
                    Layout.fillWidth: true
                    text: page.viewModel.conflictText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#F57C00"
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "notesSpinner"
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: page.viewModel.loading
                running: visible
                color: AppColors.primary
            }

            EmptyStateView {
                objectName: "notesEmpty"
                anchors.fill: parent
                visible: !page.viewModel.loading && !page.viewModel.hasNotes
                icon: "sticky_note_2"
                title: L10n.notesEmpty
                subtitle: L10n.notesEmptyHint
                gradientColors: ["#EC4899", "#8B5CF6"]
            }

            ListView {
                id: list
                objectName: "notesList"
                anchors.fill: parent
                anchors.margins: 12
                anchors.bottomMargin: 0
                visible: !page.viewModel.loading && page.viewModel.hasNotes
                clip: true
                spacing: 10
                bottomMargin: 150
                boundsBehavior: Flickable.DragOverBounds
                model: page.viewModel.notes
                // No current row: the list would hand the keyboard to it whenever the notes
                // change (the focus left the card the editor came back to).
                currentIndex: -1

                PullToRefresh {
                    flickable: list
                    enabled: !page.viewModel.refreshing
                    onRefresh: page.viewModel.refresh()
                }

                delegate: AbstractButton {
                    id: card
                    required property string noteId
                    required property string title
                    required property string content
                    required property string createdText
                    required property color cardColor
                    required property bool fromAssistant
                    required property int syncMark

                    objectName: "noteCard_" + card.noteId
                    width: ListView.view ? ListView.view.width : 0
                    padding: 14
                    leftPadding: 18
                    onClicked: page.viewModel.openNote(card.noteId)

                    background: Item {
                        BoxShadow {
                            anchors.fill: parent
                            boxRadius: 14
                            blur: 12
                            color: AppColors.alpha(card.cardColor, 18)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 14
                            color: AppColors.card
                            clip: true
                            Rectangle {
                                anchors.fill: parent
                                radius: 14
                                color: AppColors.alpha(card.cardColor, 6)
                            }
                            Rectangle {
                                width: 4
                                height: parent.height
                                color: card.cardColor
                            }
                        }
                    }
                    contentItem: ColumnLayout {
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Rectangle {
                                visible: card.fromAssistant
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                Layout.alignment: Qt.AlignTop
                                radius: 12
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: "#06B6D4" }
                                    GradientStop { position: 1; color: "#8B5CF6" }
                                }
                                AppIcon { anchors.centerIn: parent; name: "headset_mic"; size: 14; color: "white" }
                            }
                            AppText {
                                Layout.fillWidth: true
                                Layout.maximumWidth: implicitWidth
                                text: card.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.weight: Font.Bold
                                color: AppColors.textPrimary
                            }
                            AbstractButton {
                                objectName: "conflictMark"
                                visible: card.syncMark === NoteListModel.ConflictMark
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                                onClicked: page.viewModel.showConflict(card.noteId)
                                contentItem: AppIcon { name: "error_outline"; size: 18; color: "#F59E0B" }
                            }
                            AppIcon {
                                objectName: "pendingMark"
                                visible: card.syncMark === NoteListModel.PendingMark
                                name: "sync"
                                size: 16
                                color: "grey"
                            }
                            Item { Layout.fillWidth: true }
                            ToolButton {
                                objectName: "deleteNote"
                                ToolTip.text: L10n.delete
                                ToolTip.visible: hovered
                                onClicked: {
                                    deleteDialog.noteId = card.noteId
                                    deleteDialog.open()
                                }
                                contentItem: AppIcon { name: "delete_outline"; size: 20; color: AppColors.textSecondary }
                            }
                        }
                        AppText {
                            Layout.fillWidth: true
                            visible: card.content.length > 0
                            text: card.content
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            color: AppColors.textSecondary
                        }
                        AppText {
                            text: card.createdText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: AppColors.alpha(AppColors.textSecondary, 70)
                        }
                    }
                }
            }
        }
    }

    // The voice and add buttons.
    Column {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 14

        Rectangle {
            objectName: "voiceConnecting"
            visible: page.voice.connecting
            width: 56
            height: 56
            radius: 28
            color: AppColors.card
            Spinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                running: parent.visible
                color: AppColors.primary
            }
        }
        GradientFab {
            visible: !page.voice.connecting
            anchors.horizontalCenter: parent.horizontalCenter
            tag: "voice"
            iconName: page.voice.active ? "stop" : "mic"
            colors: page.voice.active ? ["#EF4444", "#B91C1C"] : ["#06B6D4", "#8B5CF6"]
            onClicked: page.voice.active ? page.viewModel.stopVoice() : page.viewModel.startVoice()
        }
        GradientFab {
            visible: !page.voice.connecting
            anchors.horizontalCenter: parent.horizontalCenter
            tag: "add"
            small: true
            iconName: "add"
            colors: ["#EC4899", "#8B5CF6"]
            onClicked: page.viewModel.newNote()
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string noteId
        title: L10n.notesDeleteConfirm
        confirmText: L10n.delete
        cancelName: "cancelDelete"
        acceptName: "confirmDelete"
        onAccepted: page.viewModel.deleteNote(deleteDialog.noteId)
    }

    ConflictResolutionDialog {
        id: conflictDialog
        property string noteId
        onResolved: (keepMine) => page.viewModel.resolveConflict(conflictDialog.noteId, keepMine)
    }
}
