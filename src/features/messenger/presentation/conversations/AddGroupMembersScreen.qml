pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// Adding people to a group: the ticks stay across searches; adding closes the page at once.
Page {
    id: page
    objectName: "addGroupMembersScreen"

    property RoutePage routePage
    required property AddGroupMembersViewModel viewModel

    background: Rectangle { color: AppColors.background }
    Component.onCompleted: searchField.forceActiveFocus()

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "addMembersBackButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.addMembers
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "addMembersAction"
                visible: page.viewModel.selectedCount > 0
                onClicked: page.viewModel.add()
                contentItem: AppText {
                    text: L10n.addMembers
                    textFormat: Text.PlainText
                    font.bold: true
                    color: AppColors.primary
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        DesktopTextField {
            id: searchField
            objectName: "addMembersSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            iconName: "search"
            label: L10n.search
            onTextEdited: page.viewModel.edit(searchField.text)
        }
        AppText {
            objectName: "addMembersCount"
            Layout.leftMargin: 16
            visible: page.viewModel.selectedCount > 0
            text: L10n.selectedCount(page.viewModel.selectedCount)
            textFormat: Text.PlainText
            font.bold: true
            color: AppColors.primary
        }
        ListView {
            id: candidates
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.viewModel.candidates
            delegate: PersonRow {
                id: candidate
                required property var modelData
                objectName: "candidate_" + candidate.modelData.id
                width: candidates.width
                avatarUrl: candidate.modelData.avatarUrl
                letter: candidate.modelData.letter
                title: candidate.modelData.title
                subtitle: candidate.modelData.subtitle
                subtitleSize: 13
                onTapped: page.viewModel.toggle(candidate.modelData.id)
                CheckBox {
                    checked: candidate.modelData.selected
                    onClicked: page.viewModel.toggle(candidate.modelData.id)
                }
            }
        }
    }
}
