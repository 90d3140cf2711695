import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One top-up package: name, recommended pill, price, selling points and its buy button.
ColumnLayout {
    id: row
    objectName: "packageRow"

    required property string packageId
    required property string name
    required property var highlights
    required property string price
    required property string buyLabel
    required property bool recommended
    required property bool busy
    required property bool actionable
    signal buy(string packageId)

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppText {
            objectName: "packageName"
            // As wide as the name, narrower (elided) only when the row is short of room.
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        Rectangle {
            objectName: "recommendedBadge"
            visible: row.recommended
            implicitWidth: badge.implicitWidth + 14
            implicitHeight: badge.implicitHeight + 6
            radius: height / 2
            color: AppColors.primary
            AppText {
                id: badge
                anchors.centerIn: parent
                text: L10n.billingRecommendedBadge
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Bold
                color: "white"
            }
        }
        Item { Layout.fillWidth: true }
        AppText {
            id: priceText
            objectName: "packagePrice"
            text: row.price
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Bold
            color: AppColors.primary
        }
    }
    LayoutRepeater {
        model: row.highlights
        delegate: AppText {
            required property string modelData
            Layout.fillWidth: true
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.textSecondary
        }
    }
    LoadingButton {
        objectName: "buyButton"
        Layout.fillWidth: true
        Layout.topMargin: 6
        implicitHeight: 44
        label: row.buyLabel
        isLoading: row.busy
        actionable: row.actionable
        onActivated: row.buy(row.packageId)
    }
}
