import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One operation on the operations screen: a round arrow badge, type, feature and date, amount.
RowLayout {
    id: row
    objectName: "transactionRow"

    required property string title
    required property string subtitle
    required property string amount
    required property bool credit
    required property string icon

    spacing: 12

    Rectangle {
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        radius: 20
        color: AppColors.alpha(AppColors.primary, 12)
        AppIcon { anchors.centerIn: parent; name: row.icon; size: 18; color: AppColors.primary }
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
            color: AppColors.alpha(AppColors.textPrimary, 55)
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
