import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// The theme's dialog: the surface colour, corners 16, plain-text title.
Dialog {
    id: dialog

    // Where the keys start once the dialog is up (its first control when none is named); a
    // dialog that places the focus itself (a field, its safe button) keeps it there.
    property Item initialFocus: null
    // Opened from the keyboard: the focus inside shows its ring from the start.
    property bool openedByKeys: false
    // A question that confirms an act: it takes no answer (a click, Enter, Space) until it has
    // been on screen long enough to be read and the press is a fresh one, so the second press
    // of a double click or a key held from before never answers it.
    property bool asks: false
    // It takes an answer now.
    readonly property bool answerable: !dialog.asks || (dialog.opened && answerGuard.settled)

    PressGuard {
        id: answerGuard
        item: dialog.contentItem ? dialog.contentItem.parent : null
        reading: true
    }

    modal: true
    // With the focus the dialog sees Escape and Enter; keys it leaves never reach the page.
    focus: true
    onAboutToShow: {
        dialog.openedByKeys = KeyboardFocus.keyboard
        // What is typed while it comes in goes to where the keys start once it is up.
        KeyboardFocus.holdKeys(dialog.contentItem)
        if (dialog.asks)
            answerGuard.arm()
    }
    onOpened: KeyboardFocus.enter(dialog.contentItem, dialog.initialFocus, dialog.openedByKeys)
    onClosed: {
        answerGuard.disarm()
        KeyboardFocus.forget(dialog.contentItem)
    }
    anchors.centerIn: parent
    padding: 24
    font.family: "Inter"

    // Opaque: what lies under a dialog must not show through its text.
    background: Rectangle {
        radius: 16
        color: AppColors.surface
        border.width: 1
        border.color: AppColors.theme.divider
    }
    header: AppText {
        visible: dialog.title.length > 0
        text: dialog.title
        textStyle: "titleLarge"
        font.weight: Font.DemiBold
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        elide: Text.ElideRight
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    // The button Enter presses when the focus is not on a button (a field of a form, the
    // dialog itself); on a button Enter presses that one.
    property Item defaultButton: null
    // (A cast to AbstractButton gives null here for the theme's buttons: a button is known by
    // the properties every button has.)
    function isButton(item) {
        return !!item && item.autoRepeat !== undefined && item.checkable !== undefined
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: {
            const focused = dialog.contentItem ? dialog.contentItem.Window.activeFocusItem : null
            // Without a default button a text field's own Enter action runs (this shortcut
            // takes the key before the field sees it).
            if (!dialog.isButton(focused) && !dialog.defaultButton && focused && "echoMode" in focused) {
                focused.accepted()
                return
            }
            const target = dialog.isButton(focused) ? focused : dialog.defaultButton
            if (dialog.isButton(target) && target.enabled && target.visible)
                target.clicked()
        }
    }
}
