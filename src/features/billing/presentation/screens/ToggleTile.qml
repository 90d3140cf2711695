import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One AI feature's switch: its name, an optional note or the AI twin link, and the switch
// (none while the feature's state is unknown).
RowLayout {
    id: tile
    objectName: "toggleTile"

    required property string featureKey
    required property string title
    required property bool known
    required property bool isOn
    required property string subtitle
    required property bool configureLink
    signal flipped(string featureKey, bool enabled)
    signal configure()

    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        AppText {
            Layout.fillWidth: true
            text: tile.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            visible: tile.subtitle !== ""
            text: tile.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: AppColors.alpha(AppColors.textPrimary, 55)
        }
        AppText {
            objectName: "configureAiTwin"
            visible: tile.configureLink
            text: L10n.billingConfigureAiTwin
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.underline: true
            color: AppColors.primary
            TapArea {
                objectName: "configureAiTwinArea"
                anchors.fill: parent
                onActivated: tile.configure()
            }
        }
    }
    AppSwitch {
        id: toggle
        objectName: "featureSwitch"
        visible: tile.known
        checked: tile.isOn
        onToggled: {
            tile.flipped(tile.featureKey, toggle.checked)
            // The switch shows the holder's answer, not the click.
            toggle.checked = Qt.binding(() => tile.isOn)
        }
    }
}
