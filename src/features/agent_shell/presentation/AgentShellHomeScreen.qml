pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.AgentShell

// A bare chat with the service's agent runner: goals typed below, answers above.
Page {
    id: page
    objectName: "agentShellScreen"

    property RoutePage routePage
    required property AgentShellViewModel viewModel

    background: Rectangle { color: AppColors.background }

    function send() {
        if (page.viewModel.submit(field.text))
            field.text = ""
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            AppText {
                Layout.fillWidth: true
                text: "Orvel ID Agent (Phase 0 spike)"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "agentShellVoice"
                contentItem: AppIcon { name: "mic"; size: 22 }
                ToolTip.visible: hovered
                ToolTip.text: "Голосовой ассистент"
                onClicked: page.viewModel.openVoiceAssistant()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "agentShellBanner"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: page.viewModel.showBanner
            implicitHeight: bannerColumn.implicitHeight + 24
            radius: 12
            color: AppColors.card
            ColumnLayout {
                id: bannerColumn
                x: 12
                y: 12
                width: parent.width - 24
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppIcon { name: "notifications"; size: 20; color: AppColors.accent }
                    AppText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Чтобы я мог читать сообщения из WhatsApp/Telegram и отвечать за тебя — включи доступ к уведомлениям."
                    }
                }
                Button {
                    Layout.alignment: Qt.AlignRight
                    flat: true
                    text: "Открыть настройки"
                    onClicked: page.viewModel.openSettings()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            AppText {
                objectName: "agentShellEmpty"
                anchors.centerIn: parent
                visible: list.count === 0
                text: "Скажи что-нибудь — попробует echo инструмент."
                color: AppColors.textSecondary
            }
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                clip: true
                model: page.viewModel.messages
                onCountChanged: list.positionViewAtEnd()
                delegate: Item {
                    id: row
                    required property var modelData
                    width: ListView.view.width
                    implicitHeight: bubble.height
                    Rectangle {
                        id: bubble
                        anchors.right: row.modelData.user ? parent.right : undefined
                        anchors.left: row.modelData.user ? undefined : parent.left
                        width: Math.min(320, bubbleText.implicitWidth + 24)
                        height: bubbleText.implicitHeight + 20
                        radius: 14
                        color: row.modelData.thinking ? "transparent"
                             : row.modelData.user ? AppColors.primary : AppColors.surface
                        AppText {
                            id: bubbleText
                            x: 12
                            y: 10
                            width: Math.min(implicitWidth, 296)
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: row.modelData.text
                            color: row.modelData.user ? "white" : AppColors.textPrimary
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            TextField {
                id: field
                objectName: "agentShellField"
                Layout.fillWidth: true
                placeholderText: "Echo this..."
                enabled: !page.viewModel.busy
                onAccepted: page.send()
            }
            Button {
                objectName: "agentShellSend"
                highlighted: true
                enabled: !page.viewModel.busy
                contentItem: AppIcon { name: "send"; size: 20; color: "white" }
                onClicked: page.send()
            }
        }

        AppText {
            objectName: "agentShellError"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            visible: page.viewModel.error !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.viewModel.error
            color: "red"
        }
    }
}
