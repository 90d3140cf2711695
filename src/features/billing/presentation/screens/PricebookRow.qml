import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One feature's price: name, "$cost × markup / unit", and the cost per unit.
RowLayout {
    id: row
    objectName: "pricebookRow"

    required property string title
    required property string subtitle
    required property string price

    spacing: 12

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
            objectName: "pricebookSubtitle"
            Layout.fillWidth: true
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: AppColors.alpha(AppColors.textPrimary, 55)
        }
    }
    AppText {
        objectName: "pricebookPrice"
        text: row.price
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Bold
        color: AppColors.primary
    }
}
