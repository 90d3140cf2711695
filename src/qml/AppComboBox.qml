pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The theme's combo box: the text fields' outline and corners, the theme's text colours, and
// a list in the card colour that stays inside the window.
ComboBox {
    id: control

    implicitHeight: 48
    hoverEnabled: true
    font.family: "Inter"
    font.pixelSize: 15
    topInset: 0
    bottomInset: 0

    contentItem: Text {
        leftPadding: 14
        rightPadding: control.indicator.width + 8
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? AppColors.textPrimary : AppColors.textSecondary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: AppIcon {
        x: control.width - width - 12
        y: (control.height - height) / 2
        name: "expand_more"
        size: 20
        color: AppColors.textSecondary
    }
    background: Rectangle {
        radius: 12
        color: control.hovered ? AppColors.alpha(AppColors.primary, 5) : "transparent"
        border.width: control.activeFocus || control.popup.visible ? 2 : 1
        border.color: control.activeFocus || control.popup.visible ? AppColors.primary
                                                                   : AppColors.border
    }
    delegate: AppItemDelegate {
        id: row
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === row.index
        contentItem: Text {
            text: control.textAt(row.index)
            textFormat: Text.PlainText
            font: control.font
            color: row.index === control.currentIndex ? AppColors.primary : AppColors.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: row.highlighted ? AppColors.alpha(AppColors.primary, 10) : "transparent"
        }
    }
    popup: Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6
        margins: 8
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: 12
            color: AppColors.card
            border.width: 1
            border.color: AppColors.border
        }
    }
}
