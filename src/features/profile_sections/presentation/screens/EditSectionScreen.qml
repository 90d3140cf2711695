pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.ProfileSections

// One section's editor: visibility, tags and description, stored as they change; the
// microphone button lets the assistant fill the section by talking.
Page {
    id: page
    objectName: "editSectionScreen"

    property var routePage
    required property EditSectionScreenState viewModel

    readonly property color accent: viewModel.accent
    readonly property color stopTop: "#EF4444"
    readonly property color stopBottom: "#B91C1C"
    readonly property color deleteRed: "#EF4444"

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }
    // Esc leaves like the back button: voice ends and pending text is stored first.
    Component.onCompleted: if (page.routePage) page.routePage.answersCloseRequest = true
    Connections {
        target: page.routePage
        ignoreUnknownSignals: true
        function onCloseRequested() { page.viewModel.leave() }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "editSectionBack"
                onClicked: page.viewModel.leave()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                objectName: "editSectionTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: page.viewModel.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.Bold
                color: page.accent
            }
            Spinner {
                objectName: "savingIndicator"
                visible: page.viewModel.saving
                running: visible
                implicitWidth: 18
                implicitHeight: 18
                color: AppColors.primary
            }
            AppIcon {
                objectName: "savedIndicator"
                visible: !page.viewModel.saving && page.viewModel.saved
                name: "check"
                size: 22
                color: AppColors.primary
            }
            ToolButton {
                objectName: "deleteSectionButton"
                visible: page.viewModel.canDelete
                onClicked: deleteDialog.open()
                contentItem: AppIcon { name: "delete_outline"; size: 22; color: page.deleteRed }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "voiceBanner"
            Layout.fillWidth: true
            visible: page.viewModel.voiceActive
            implicitHeight: 44
            color: Qt.rgba(page.accent.r, page.accent.g, page.accent.b,
                           page.viewModel.speaking ? 0.25 : 0.12)
            RowLayout {
                anchors.centerIn: parent
                spacing: 8
                AppIcon {
                    name: page.viewModel.speaking ? "volume_up" : "hearing"
                    size: 20
                    color: page.viewModel.speaking ? page.accent : AppColors.textSecondary
                }
                AppText {
                    objectName: "voiceBannerText"
                    // Fixed texts in every language.
                    text: page.viewModel.speaking ? "Ассистент говорит..." : "Слушаю..."
                    textFormat: Text.PlainText
                    color: page.viewModel.speaking ? page.accent : AppColors.textSecondary
                }
            }
        }

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 120
            clip: true

            ColumnLayout {
                id: column
                x: (body.width - width) / 2
                y: 16
                width: Math.min(body.width - 32, 720)
                spacing: 12

                GlassCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 10
                        AppText {
                            text: L10n.aboutMeVisibility
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            LayoutRepeater {
                                model: [
                                    { icon: "public", label: L10n.aboutMeVisibilityEveryone },
                                    { icon: "people", label: L10n.aboutMeVisibilityContacts },
                                    { icon: "lock", label: L10n.aboutMeVisibilityOnlyMe }
                                ]
                                delegate: Rectangle {
                                    id: choice
                                    required property var modelData
                                    required property int index
                                    readonly property bool chosen: page.viewModel.visibility === choice.index
                                    objectName: "visibility:" + choice.index
                                    Layout.fillWidth: true
                                    implicitHeight: 64
                                    radius: 12
                                    color: choice.chosen ? Qt.rgba(page.accent.r, page.accent.g, page.accent.b, 0.15)
                                                         : AppColors.surface
                                    border.width: choice.chosen ? 1.5 : 1
                                    border.color: choice.chosen ? page.accent : AppColors.border
                                    ColumnLayout {
                                        anchors.centerIn: parent
                                        spacing: 4
                                        AppIcon {
                                            Layout.alignment: Qt.AlignHCenter
                                            name: choice.modelData.icon
                                            size: 20
                                            color: choice.chosen ? page.accent : AppColors.textSecondary
                                        }
                                        AppText {
                                            Layout.alignment: Qt.AlignHCenter
                                            text: choice.modelData.label
                                            textFormat: Text.PlainText
                                            font.pixelSize: 12
                                            font.weight: choice.chosen ? Font.Bold : Font.Normal
                                            color: choice.chosen ? page.accent : AppColors.textSecondary
                                        }
                                    }
                                    TapHandler { onTapped: page.viewModel.changeVisibility(choice.index) }
                                }
                            }
                        }
                    }
                }

                GlassCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 10
                        AppText {
                            text: L10n.aboutMeTags
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            visible: page.viewModel.items.length > 0
                            Repeater {
                                model: page.viewModel.items
                                delegate: Rectangle {
                                    id: chip
                                    required property string modelData
                                    objectName: "tag:" + chip.modelData
                                    implicitWidth: chipRow.implicitWidth + 20
                                    implicitHeight: 32
                                    radius: 16
                                    color: Qt.rgba(page.accent.r, page.accent.g, page.accent.b, 0.12)
                                    border.width: 1
                                    border.color: Qt.rgba(page.accent.r, page.accent.g, page.accent.b, 0.4)
                                    RowLayout {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 6
                                        AppText {
                                            text: chip.modelData
                                            textFormat: Text.PlainText
                                            font.pixelSize: 13
                                            color: page.accent
                                        }
                                        AppIcon {
                                            objectName: "removeTag:" + chip.modelData
                                            name: "close"
                                            size: 14
                                            color: page.accent
                                            TapHandler { onTapped: page.viewModel.removeTag(chip.modelData) }
                                        }
                                    }
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            TextField {
                                id: tagField
                                objectName: "tagInput"
                                Layout.fillWidth: true
                                placeholderText: L10n.aboutMeAddTag
                                text: page.viewModel.tagInput
                                onTextEdited: page.viewModel.tagInput = text
                                onAccepted: page.viewModel.addTag()
                                color: AppColors.textPrimary
                            }
                            RoundButton {
                                objectName: "addTagButton"
                                implicitWidth: 40
                                implicitHeight: 40
                                onClicked: page.viewModel.addTag()
                                background: Rectangle { radius: 20; color: page.accent }
                                contentItem: AppIcon { name: "add"; size: 22; color: "white" }
                            }
                        }
                    }
                }

                GlassCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 10
                        AppText {
                            text: page.viewModel.heading
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        TextArea {
                            // Tab moves the focus on: this is no code field.
                            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            id: description
                            objectName: "descriptionInput"
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.max(implicitHeight, 5 * 20 + topPadding + bottomPadding)
                            placeholderText: L10n.aboutMeDescribeLong
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            color: AppColors.textPrimary
                            text: page.viewModel.freeText
                            onTextChanged: if (text !== page.viewModel.freeText) page.viewModel.freeText = text
                            onCursorPositionChanged: if (activeFocus) page.viewModel.cursorMoved()
                        }
                    }
                }
            }
        }
    }

    // The voice button: a spinner while connecting, stop while voice runs, else the microphone.
    Item {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56

        Rectangle {
            anchors.fill: parent
            radius: 28
            visible: page.viewModel.connecting
            color: page.accent
            Spinner { anchors.centerIn: parent; running: parent.visible; color: "white" }
        }
        RoundButton {
            objectName: "voiceButton"
            anchors.fill: parent
            visible: !page.viewModel.connecting
            onClicked: page.viewModel.voiceActive ? page.viewModel.stopVoice() : page.viewModel.startVoice()
            background: Rectangle {
                radius: 28
                gradient: Gradient {
                    GradientStop { position: 0.0; color: page.viewModel.voiceActive ? page.stopTop : Qt.lighter(page.accent, 1.15) }
                    GradientStop { position: 1.0; color: page.viewModel.voiceActive ? page.stopBottom : page.accent }
                }
            }
            contentItem: AppIcon {
                name: page.viewModel.voiceActive ? "stop" : "mic"
                size: 26
                color: "white"
            }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "deleteSectionDialog"
        asks: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, page.width - 48)
        title: L10n.aboutMeDeleteSection
        contentItem: AppText {
            text: L10n.aboutMeDeleteConfirm
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "deleteCancel"
                flat: true
                text: L10n.cancel
                onClicked: deleteDialog.reject()
            }
            Button {
                objectName: "deleteConfirm"
                flat: true
                text: L10n.delete
                palette.buttonText: page.deleteRed
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                onClicked: {
                    deleteDialog.close()
                    page.viewModel.deleteSection()
                }
            }
        }
    }
}
