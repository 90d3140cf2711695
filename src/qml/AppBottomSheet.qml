import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// The theme's bottom sheet: card colour, top corners 20, bottom corners square.
Drawer {
    id: sheet

    // An optional drag range, in fractions of the parent's height: with maxFraction set, the
    // sheet opens at openFraction and its handle drags it between minFraction and maxFraction.
    property real openFraction: 0.6
    property real minFraction: 0
    property real maxFraction: 0
    property real dragHeight: 0
    readonly property bool resizable: sheet.maxFraction > 0 && !!sheet.parent

    // Where the keys start once the sheet is up (its first control when none is named); a
    // sheet that places the focus itself (a field, the row in use) keeps it there.
    property Item initialFocus: null
    // Opened from the keyboard: the focus inside shows its ring from the start.
    property bool openedByKeys: false
    // A question that confirms an act, as AppDialog's: no answer until it could be read.
    property bool asks: false
    readonly property bool answerable: !sheet.asks || (sheet.opened && answerGuard.settled)

    PressGuard {
        id: answerGuard
        item: sheet.contentItem ? sheet.contentItem.parent : null
        reading: true
    }

    edge: Qt.BottomEdge
    // With the focus the sheet sees Escape (and closes by its close policy); keys it leaves
    // never reach the page under it.
    focus: true
    onOpened: KeyboardFocus.enter(sheet.contentItem, sheet.initialFocus, sheet.openedByKeys)
    onClosed: {
        answerGuard.disarm()
        KeyboardFocus.forget(sheet.contentItem)
    }
    width: parent ? parent.width : implicitWidth
    height: sheet.resizable ? sheet.dragHeight
                            : Math.min(implicitHeight, parent ? parent.height * 0.9 : implicitHeight)
    onAboutToShow: {
        sheet.openedByKeys = KeyboardFocus.keyboard
        // What is typed while it slides up goes to where the keys start once it is up.
        KeyboardFocus.holdKeys(sheet.contentItem)
        if (sheet.asks)
            answerGuard.arm()
        if (sheet.resizable)
            sheet.dragHeight = sheet.parent.height * sheet.openFraction
    }
    padding: 24
    // The style gives each side its own padding, which would win over `padding`: the sides
    // follow it here, so every sheet keeps the theme's margins (and one with padding 0, none).
    leftPadding: sheet.padding
    rightPadding: sheet.padding
    bottomPadding: sheet.padding
    topPadding: 28
    font.family: "Inter"

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20 // keeps the bottom corners square
            radius: 20
            color: AppColors.card
        }
        Rectangle {
            width: 36
            height: 4
            radius: 2
            y: 10
            anchors.horizontalCenter: parent.horizontalCenter
            color: AppColors.alpha(AppColors.overlay, 20)
        }
        Item {
            id: handle
            objectName: "sheetDragHandle"
            width: parent.width
            height: 28
            enabled: sheet.resizable
            property real startHeight: 0
            DragHandler {
                id: resize
                target: null
                xAxis.enabled: false
                onActiveChanged: {
                    if (resize.active)
                        handle.startHeight = sheet.dragHeight
                }
                onTranslationChanged: {
                    if (!resize.active || !sheet.parent)
                        return
                    const h = sheet.parent.height
                    sheet.dragHeight = Math.max(h * sheet.minFraction,
                                                Math.min(h * sheet.maxFraction,
                                                         handle.startHeight - resize.translation.y))
                }
            }
        }
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
