import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One recent operation in the wallet: a coloured arrow tile, type, feature and date, amount.
RowLayout {
    id: row
    objectName: "walletTransactionRow"

    required property string title
    required property string subtitle
    required property string amount
    required property bool credit
    required property string icon

    spacing: 12

    Rectangle {
        id: tile
        readonly property color tint: row.credit ? AppColors.primary : AppColors.textSecondary
        Layout.preferredWidth: 38
        Layout.preferredHeight: 38
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: tile.tint }
            GradientStop { position: 1; color: AppColors.alpha(tile.tint, 70) }
        }
        AppIcon { anchors.centerIn: parent; name: row.icon; size: 18; color: "white" }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        AppText {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: AppColors.textSecondary
        }
    }
    AppText {
        objectName: "txAmount"
        text: row.amount
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Bold
        color: row.credit ? AppColors.primary : AppColors.textPrimary
    }
}
