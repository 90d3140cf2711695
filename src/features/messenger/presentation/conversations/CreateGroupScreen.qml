pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Conversations

// A new group in two steps: participants from a people search, then the name. The new
// conversation takes this page's place.
Page {
    id: page
    objectName: "createGroupScreen"

    property RoutePage routePage
    required property CreateGroupViewModel viewModel

    background: Rectangle { color: AppColors.background }

    component Chip: Rectangle {
        id: chip
        property string label
        property string personId
        property bool removable: true
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: 32
        radius: 16
        color: AppColors.alpha(AppColors.primary, 15)
        RowLayout {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            AppText {
                text: chip.label
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textPrimary
            }
            AppIcon {
                visible: chip.removable
                name: "close"
                size: 16
                color: AppColors.textSecondary
                TapArea {
                    objectName: "chipRemove_" + chip.personId
                    anchors.fill: parent
                    anchors.margins: -4
                    onActivated: page.viewModel.toggle(chip.personId)
                }
            }
        }
    }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            ToolButton {
                objectName: "createGroupBackButton"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                objectName: "createGroupTitle"
                Layout.fillWidth: true
                text: page.viewModel.nameStep ? L10n.groupName : L10n.selectParticipants
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    // Step 1: participants.
    ColumnLayout {
        anchors.fill: parent
        visible: !page.viewModel.nameStep
        spacing: 8
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            visible: page.viewModel.selectedCount > 0
            spacing: 8
            Repeater {
                model: page.viewModel.chips
                delegate: Chip {
                    required property var modelData
                    label: modelData.label
                    personId: modelData.id
                }
            }
        }
        DesktopTextField {
            id: searchField
            objectName: "groupSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            iconName: "search"
            label: L10n.search
            onTextEdited: page.viewModel.edit(searchField.text)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            AppText {
                objectName: "groupNoResults"
                anchors.centerIn: parent
                visible: page.viewModel.showsNoResults
                text: L10n.groupNoResults
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            ListView {
                id: hits
                anchors.fill: parent
                clip: true
                visible: !page.viewModel.showsNoResults
                model: page.viewModel.hits
                delegate: PersonRow {
                    id: hit
                    required property var modelData
                    objectName: "groupHit_" + hit.modelData.id
                    width: hits.width
                    avatarUrl: hit.modelData.avatarUrl
                    letter: hit.modelData.letter
                    title: hit.modelData.title
                    subtitle: hit.modelData.subtitle
                    subtitleSize: 13
                    onTapped: page.viewModel.toggle(hit.modelData.id)
                    CheckBox {
                        checked: hit.modelData.selected
                        onClicked: page.viewModel.toggle(hit.modelData.id)
                    }
                }
            }
        }
        FilledButton {
            objectName: "groupNextButton"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: page.viewModel.selectedCount > 0
            text: page.viewModel.nextLabel
            onClicked: {
                page.viewModel.goToNameStep()
                nameField.forceActiveFocus()
            }
        }
    }

    // Step 2: the name.
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        visible: page.viewModel.nameStep
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Rectangle {
                implicitWidth: 64
                implicitHeight: 64
                radius: 32
                color: AppColors.alpha(AppColors.primary, 30)
                AppIcon { anchors.centerIn: parent; name: "group"; size: 32; color: AppColors.primary }
            }
            TextField {
                id: nameField
                objectName: "groupNameField"
                Layout.fillWidth: true
                font.pixelSize: 18
                placeholderText: L10n.enterGroupName
                color: AppColors.textPrimary
                background: Item {}
                onTextEdited: page.viewModel.groupName = nameField.text
                onAccepted: page.viewModel.create()
            }
        }
        AppText {
            Layout.topMargin: 24
            text: L10n.selectedCount(page.viewModel.selectedCount)
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: AppColors.textSecondary
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            Repeater {
                model: page.viewModel.chips
                delegate: Chip {
                    required property var modelData
                    label: modelData.label
                    personId: modelData.id
                    removable: false
                }
            }
        }
        Item { Layout.fillHeight: true }
        FilledButton {
            objectName: "groupCreateButton"
            Layout.fillWidth: true
            enabled: page.viewModel.canCreate
            text: page.viewModel.isLoading ? "" : L10n.createGroup
            onClicked: page.viewModel.create()
            Spinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                color: "black"
                visible: page.viewModel.isLoading
            }
        }
    }
}
