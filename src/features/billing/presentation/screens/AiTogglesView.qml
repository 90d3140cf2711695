import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Billing

// The six AI feature switches, or a spinner while they load.
Item {
    id: togglesView

    required property AiTogglesViewModel viewModel

    Spinner {
        objectName: "togglesSpinner"
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: togglesView.viewModel.loading
        running: visible
    }

    Flickable {
        id: list
        anchors.fill: parent
        visible: !togglesView.viewModel.loading
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((list.width - width) / 2)
            y: 16
            width: Math.min(list.width - 32, 720)
            spacing: 0
            LayoutRepeater {
                model: togglesView.viewModel.toggles
                delegate: ColumnLayout {
                    id: entry
                    required property int index
                    required property string featureKey
                    required property string title
                    required property bool known
                    required property bool isOn
                    required property string subtitle
                    required property bool configureLink
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        visible: entry.index > 0
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: AppColors.border
                    }
                    ToggleTile {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        Layout.bottomMargin: 12
                        featureKey: entry.featureKey
                        title: entry.title
                        known: entry.known
                        isOn: entry.isOn
                        subtitle: entry.subtitle
                        configureLink: entry.configureLink
                        onFlipped: (key, on) => togglesView.viewModel.setEnabled(key, on)
                        onConfigure: () => togglesView.viewModel.openAiTwin()
                    }
                }
            }
        }
    }
}
