import QtQuick
import OrvelId.Theme

// One operation on the operations screen, the list's row: a round arrow badge, type, feature
// and date, amount, and a rule above every row but the first. Placed by anchors, without
// layouts: rows are made while the list scrolls, and each layout is one more item to make and
// to arrange in that frame. Its texts and icon are plain Text items in the look AppText and
// AppIcon give them (Inter at the body style's 1.5 line height; the icon font): their own
// bindings look the style up at run time, script the engine compiles again while the list
// makes its first rows; these bindings are compiled with the application.
Item {
    id: row
    objectName: "transactionRow"

    required property int index
    required property string title
    required property string subtitle
    required property string amount
    required property bool credit
    required property string icon

    // The badge or the two lines, whichever is taller, with 12 above and below; whole pixels.
    readonly property real linesHeight: Math.ceil(titleText.implicitHeight) + 2
                                        + Math.ceil(subtitleText.implicitHeight)
    implicitHeight: Math.max(40, row.linesHeight) + 24
    height: row.implicitHeight

    Rectangle {
        visible: row.index > 0
        x: 16
        width: row.width - 32
        height: 1
        color: AppColors.border
    }
    Rectangle {
        id: badge
        x: 16
        y: Math.round((row.height - 40) / 2)
        width: 40
        height: 40
        radius: 20
        color: AppColors.alpha(AppColors.primary, 12)
        Text {
            anchors.centerIn: parent
            text: AppColors.icon(row.icon)
            textFormat: Text.PlainText
            font.family: AppColors.iconFamily
            font.pixelSize: 18
            color: AppColors.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            renderType: Text.QtRendering
        }
    }
    Text {
        id: titleText
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: amountText.left
        anchors.rightMargin: 12
        y: Math.round((row.height - row.linesHeight) / 2)
        text: row.title
        textFormat: Text.PlainText
        font.family: "Inter"
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.5
        elide: Text.ElideRight
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppColors.textPrimary
    }
    Text {
        id: subtitleText
        anchors.left: titleText.left
        anchors.right: titleText.right
        y: titleText.y + Math.ceil(titleText.implicitHeight) + 2
        text: row.subtitle
        textFormat: Text.PlainText
        font.family: "Inter"
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.5
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        color: AppColors.alpha(AppColors.textPrimary, 55)
    }
    Text {
        id: amountText
        objectName: "txAmount"
        // On whole pixels, as a layout would put it.
        x: row.width - 16 - Math.ceil(amountText.implicitWidth)
        y: Math.round((row.height - Math.ceil(amountText.implicitHeight)) / 2)
        text: row.amount
        textFormat: Text.PlainText
        font.family: "Inter"
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.5
        font.pixelSize: 14
        font.weight: Font.Bold
        color: row.credit ? AppColors.primary : AppColors.textPrimary
    }
}
