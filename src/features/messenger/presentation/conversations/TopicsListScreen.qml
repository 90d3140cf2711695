pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// The topics of a group, inside the messenger section: live previews, a new topic from the
// "+" button, swipe toward the start to delete, a tap opens the topic.
Page {
    id: page
    objectName: "topicsListScreen"

    property RoutePage routePage
    required property TopicsListViewModel viewModel

    background: Rectangle { color: AppColors.background }
    focus: true
    Component.onCompleted: {
        page.viewModel.start()
        page.forceActiveFocus()
    }

    header: ToolBar {
        implicitHeight: 60
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "topicsBackButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText {
                    objectName: "topicsTitle"
                    Layout.fillWidth: true
                    text: page.viewModel.conversationName
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: AppColors.textPrimary
                }
                AppText {
                    objectName: "topicsCount"
                    text: page.viewModel.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppColors.textSecondary
                }
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        color: AppColors.primary
        visible: page.viewModel.body === TopicsListViewModel.Loading
    }
    AppText {
        objectName: "topicsEmpty"
        anchors.centerIn: parent
        visible: page.viewModel.body === TopicsListViewModel.Empty
        text: L10n.messengerNoTopics
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }

    ListView {
        id: list
        objectName: "topicsList"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 4
        clip: true
        visible: page.viewModel.body === TopicsListViewModel.List
        model: page.viewModel.rows
        delegate: SwipeRow {
            id: row
            required property string rowId
            required property string icon
            required property string title
            required property string time
            required property bool hasSubtitle
            required property int mark
            required property string senderLabel
            required property bool ownLabel
            required property string preview
            required property int unreadCount
            objectName: "topic_" + row.rowId
            width: list.width
            toEndEnabled: false
            toStartIcon: "delete"
            toStartColor: AppColors.error
            onTapped: page.viewModel.open(row.rowId)
            onSwipedToStart: deleteDialog.ask(row.rowId)
            onMenuRequested: deleteDialog.ask(row.rowId)

            Rectangle {
                width: row.width
                implicitHeight: 64
                height: 64
                radius: 12
                color: rowHover.hovered ? AppColors.alpha(AppColors.primary, 6) : "transparent"
                HoverHandler { id: rowHover }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 12
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 10
                        color: AppColors.alpha(AppColors.primary, 15)
                        Text {
                            objectName: "topicIcon_" + row.rowId
                            anchors.centerIn: parent
                            text: row.icon
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            text: row.title
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            color: AppColors.textPrimary
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: row.hasSubtitle
                            spacing: 0
                            AppIcon {
                                visible: row.mark !== TopicsListViewModel.NoMark
                                name: row.mark === TopicsListViewModel.Sent ? "done" : "done_all"
                                size: 14
                                color: row.mark === TopicsListViewModel.Read ? AppColors.primary
                                                                             : AppColors.textSecondary
                            }
                            AppText {
                                text: row.senderLabel
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: row.ownLabel ? AppColors.textSecondary : AppColors.primary
                            }
                            AppText {
                                objectName: "topicPreview_" + row.rowId
                                Layout.fillWidth: true
                                text: row.preview
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                color: AppColors.textSecondary
                            }
                        }
                    }
                    ColumnLayout {
                        spacing: 4
                        AppText {
                            objectName: "topicTime_" + row.rowId
                            Layout.alignment: Qt.AlignRight
                            visible: row.time.length > 0
                            text: row.time
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: AppColors.textSecondary
                        }
                        Rectangle {
                            objectName: "topicUnread_" + row.rowId
                            Layout.alignment: Qt.AlignRight
                            visible: row.unreadCount > 0
                            implicitWidth: Math.max(20, unread.implicitWidth + 10)
                            implicitHeight: 20
                            radius: 10
                            color: AppColors.primary
                            Text {
                                id: unread
                                anchors.centerIn: parent
                                text: row.unreadCount
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.bold: true
                                color: "black"
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "topicAddButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        radius: 28
        color: AppColors.primary
        AppIcon { anchors.centerIn: parent; name: "add"; size: 26; color: "black" }
        TapArea {
            anchors.fill: parent
            onActivated: createDialog.open()
        }
    }

    AppDialog {
        id: createDialog
        objectName: "createTopicDialog"
        property string icon: "💬"
        title: L10n.messengerTopicNew
        width: Math.min(420, page.width - 48)
        background: Rectangle { radius: 16; color: AppColors.card; border.width: 1; border.color: AppColors.border }
        onAboutToShow: {
            nameField.text = ""
            createDialog.icon = page.viewModel.icons[0]
            nameField.forceActiveFocus()
        }
        function submit() {
            if (page.viewModel.create(nameField.text, createDialog.icon))
                createDialog.close()
        }
        ColumnLayout {
            width: createDialog.availableWidth
            spacing: 12
            DesktopTextField {
                id: nameField
                objectName: "topicNameField"
                Layout.fillWidth: true
                label: L10n.messengerTopicNameHint
                onAccepted: createDialog.submit()
            }
            AppText {
                text: L10n.messengerTopicIcon
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: page.viewModel.icons
                    delegate: Rectangle {
                        id: cell
                        required property string modelData
                        required property int index
                        objectName: "topicIconCell_" + cell.index
                        width: 40
                        height: 40
                        radius: 8
                        readonly property bool selected: createDialog.icon === cell.modelData
                        color: cell.selected ? AppColors.alpha(AppColors.primary, 20) : AppColors.surface
                        border.width: cell.selected ? 2 : 0
                        border.color: AppColors.primary
                        Text {
                            anchors.centerIn: parent
                            text: cell.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                        }
                        TapArea {
                            anchors.fill: parent
                            onActivated: createDialog.icon = cell.modelData
                        }
                    }
                }
            }
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "topicCancelButton"
                text: L10n.cancel
                flat: true
                onClicked: createDialog.close()
            }
            Button {
                objectName: "topicCreateButton"
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                text: L10n.create
                onClicked: createDialog.submit()
                background: Rectangle { radius: 8; color: AppColors.primary }
                contentItem: Text {
                    text: L10n.create
                    textFormat: Text.PlainText
                    color: "black"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "deleteTopicDialog"
        asks: true
        property string topicId
        property var texts: ({})
        function ask(id: string) {
            deleteDialog.topicId = id
            deleteDialog.texts = page.viewModel.deleteTexts(id)
            deleteDialog.open()
        }
        title: deleteDialog.texts.title ?? ""
        width: Math.min(400, page.width - 48)
        background: Rectangle { radius: 16; color: AppColors.card; border.width: 1; border.color: AppColors.border }
        AppText {
            width: deleteDialog.availableWidth
            text: deleteDialog.texts.topicTitle ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "topicDeleteCancel"
                text: deleteDialog.texts.cancel ?? ""
                flat: true
                onClicked: deleteDialog.close()
            }
            Button {
                objectName: "topicDeleteConfirm"
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                text: deleteDialog.texts.confirm ?? ""
                flat: true
                onClicked: {
                    deleteDialog.close()
                    page.viewModel.remove(deleteDialog.topicId)
                }
                contentItem: Text {
                    text: deleteDialog.texts.confirm ?? ""
                    textFormat: Text.PlainText
                    color: AppColors.error
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
