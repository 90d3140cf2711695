pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Profile

// The AI twin's settings: the switch, the response timeout, the instructions and the voice
// notice; saved with one button that is live only while something changed.
Page {
    id: page
    objectName: "aiTwinScreen"

    property var routePage
    required property AiTwinViewModel viewModel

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
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: L10n.aiTwinSection
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    // A tap outside a field takes the keyboard focus away.
    Item {
        anchors.fill: parent
        FocusRelease {
            target: page
        }
    }

    Flickable {
        id: body
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((body.width - width) / 2)
            y: 16
            width: Math.min(body.width - 32, 640)
            spacing: 12

            GlassCard {
                Layout.fillWidth: true
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 14
                    Rectangle {
                        implicitWidth: 52
                        implicitHeight: 52
                        radius: 26
                        color: AppColors.alpha(AppColors.primary, 16)
                        AppIcon { anchors.centerIn: parent; name: "smart_toy"; size: 28; color: AppColors.primary }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            text: L10n.aiTwinHeroTitle
                            textFormat: Text.PlainText
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: L10n.aiTwinHeroSubtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.textSecondary
                        }
                    }
                }
            }

            GlassCard {
                Layout.fillWidth: true
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            text: L10n.aiTwinEnabled
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: L10n.aiTwinEnabledDesc
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: AppColors.textSecondary
                        }
                    }
                    AppSwitch {
                        objectName: "aiTwinSwitch"
                        checked: page.viewModel.enabled
                        onToggled: page.viewModel.enabled = checked
                    }
                }
            }

            GlassCard {
                objectName: "aiTwinTimeoutCard"
                Layout.fillWidth: true
                visible: page.viewModel.enabled
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        AppIcon { name: "timer"; size: 20; color: AppColors.primary }
                        AppText {
                            Layout.fillWidth: true
                            text: L10n.aiTwinTimeout
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                        StatusBadge {
                            objectName: "aiTwinTimeoutValue"
                            text: page.viewModel.timeoutText
                            color: AppColors.primary
                        }
                    }
                    Slider {
                        objectName: "aiTwinSlider"
                        Layout.fillWidth: true
                        from: 15
                        to: 60
                        stepSize: 5
                        snapMode: Slider.SnapAlways
                        value: page.viewModel.sliderValue
                        onMoved: page.viewModel.moveSlider(value)
                    }
                }
            }

            GlassCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    RowLayout {
                        spacing: 10
                        AppIcon { name: "chat_bubble_outline"; size: 20; color: AppColors.primary }
                        AppText {
                            text: L10n.aiTwinPrompt
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppColors.textPrimary
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.aiTwinPromptSubtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 110
                        TextArea {
                            // Tab moves the focus on: this is no code field.
                            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            id: prompt
                            objectName: "aiTwinPromptField"
                            wrapMode: TextArea.Wrap
                            placeholderText: page.viewModel.promptHint
                            text: page.viewModel.instructions
                            color: AppColors.textPrimary
                            onTextChanged: if (text !== page.viewModel.instructions)
                                               page.viewModel.instructions = text
                            background: Rectangle {
                                radius: 12
                                color: AppColors.alpha(AppColors.card, 60)
                                border.color: prompt.activeFocus ? AppColors.primary : AppColors.border
                            }
                        }
                    }
                    AppText {
                        Layout.alignment: Qt.AlignRight
                        text: page.viewModel.instructions.length + "/2000"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: AppColors.textSecondary
                    }
                }
            }

            GlassCard {
                Layout.fillWidth: true
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 12
                    AppIcon { name: "graphic_eq"; size: 22; color: AppColors.primary }
                    AppText {
                        objectName: "aiTwinComingSoon"
                        Layout.fillWidth: true
                        text: page.viewModel.comingSoonText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.textSecondary
                    }
                }
            }

            LoadingButton {
                objectName: "aiTwinSave"
                Layout.fillWidth: true
                label: L10n.save
                isLoading: page.viewModel.saving
                actionable: page.viewModel.canSave
                onActivated: page.viewModel.save()
            }
        }
    }
}
