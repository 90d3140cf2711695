pragma Singleton
import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// The one snack bar of the window: a short message at the bottom, on the error or the primary
// colour, gone after 4 s. A new message replaces the one shown, so a burst of failures leaves
// only the latest on screen. Call `SnackBar.show(anyItemInTheWindow, text, isError)`; a screen
// whose own buttons sit at the bottom passes them as a fourth argument, and the message stays
// above them while they are shown.
QtObject {
    id: snackBars

    // How long a message stays; tests shrink it.
    property int durationMs: 4000
    // The message on screen, empty when none (read by tests and by screens that wait for it).
    readonly property string text: snackBars.bar ? snackBars.barText : ""
    readonly property bool isError: snackBars.bar ? snackBars.barError : false
    readonly property bool visible: !!snackBars.bar && snackBars.bar.opened

    property Popup bar: null
    // What the bar on screen shows.
    property string barText
    property bool barError

    // Every message shown, for listeners that are not views.
    signal shown(string text, bool isError)

    function show(context, message, isError, above) {
        const host = snackBars.windowRoot(context)
        if (!host)
            return
        snackBars.hide()
        const bar = snackBarComponent.createObject(host, {
            "parent": host,
            "message": String(message),
            "error": !!isError,
            "durationMs": snackBars.durationMs,
            "above": above instanceof Item ? above : null
        })
        // Only the bar still on screen hides itself when its time is up.
        bar.expired.connect(() => {
            if (snackBars.bar === bar)
                snackBars.hide()
        })
        snackBars.barText = String(message)
        snackBars.barError = !!isError
        snackBars.bar = bar
        snackBars.bar.open()
        snackBars.shown(String(message), !!isError)
    }

    function hide() {
        if (!snackBars.bar)
            return
        const old = snackBars.bar
        snackBars.bar = null
        old.close()
        old.destroy()
    }

    // The top item of the window that holds `context`: the bar spans the whole window, not
    // the page or sheet that asked for it.
    function windowRoot(context) {
        let item = context
        if (!item)
            return null
        while (item.parent)
            item = item.parent
        return item
    }

    property Component snackBarComponent: Component {
        Popup {
            id: popup

            property string message
            property bool error
            property int durationMs: 4000
            property Item above: null
            // How much of the window's bottom stays free: up to the top of `above`.
            readonly property real bottomClear: {
                const item = popup.above
                if (!item || !item.visible || item.height <= 0 || !popup.parent)
                    return 0
                // Its y is read so the place follows it when its layout moves it.
                void item.y
                return popup.parent.height - item.mapToItem(popup.parent, 0, 0).y + 12
            }

            signal expired()

            objectName: "snackBar"
            // Above the sheets and dialogs that often raise the message.
            z: 1000
            modal: false
            focus: false
            closePolicy: Popup.NoAutoClose
            x: Math.round(((popup.parent ? popup.parent.width : 0) - popup.width) / 2)
            y: (popup.parent ? popup.parent.height : 0) - popup.height - Math.max(16, popup.bottomClear)
            width: Math.min(560, (popup.parent ? popup.parent.width : 400) - 32)
            padding: 0
            font.family: "Inter"

            enter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
            }
            exit: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
            }

            background: Rectangle {
                radius: 10
                color: popup.error ? AppColors.error : AppColors.primary
            }

            contentItem: Text {
                objectName: "snackBarText"
                text: popup.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: "white"
                font.family: "Inter"
                font.pixelSize: 14
                leftPadding: 16
                rightPadding: 16
                topPadding: 14
                bottomPadding: 14
            }

            Timer {
                running: popup.opened
                interval: popup.durationMs
                onTriggered: popup.expired()
            }
        }
    }
}
