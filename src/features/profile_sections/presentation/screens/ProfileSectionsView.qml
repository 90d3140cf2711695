pragma ComponentBehavior: Bound
import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.ProfileSections

// The screen's body: a spinner while a load runs, else the eight cards.
Item {
    id: view

    required property ProfileSectionsViewModel viewModel

    Spinner {
        objectName: "sectionsLoading"
        anchors.centerIn: parent
        visible: view.viewModel.loading
        running: visible
        implicitWidth: 32
        implicitHeight: 32
        color: AppColors.primary
    }

    ListView {
        id: list
        objectName: "sectionsList"
        anchors.fill: parent
        visible: !view.viewModel.loading
        clip: true
        spacing: 10
        topMargin: 16
        bottomMargin: 16
        model: view.viewModel.cards
        delegate: SectionCard {
            id: card
            required property var modelData
            required property int index
            objectName: "sectionCard:" + card.modelData.type
            x: (list.width - width) / 2
            width: Math.min(list.width - 32, 720)
            title: card.modelData.title
            icon: card.modelData.icon
            accent: card.modelData.accent
            filled: card.modelData.filled
            preview: card.modelData.preview
            visibilityIcon: card.modelData.visibilityIcon
            onTapped: view.viewModel.openCard(card.index)
        }
    }
}
