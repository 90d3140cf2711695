import QtQuick

// A Repeater whose rows sit directly in a Qt Quick layout (ColumnLayout, RowLayout, GridLayout).
// Such a layout keeps a removed row in its arrangement until its next polish, and a size change
// before that (a new model and the window resized or the page hidden in the same pass) arranges
// the row after it was destroyed and crashes. When rows have gone, the layout is brought up to
// date as its size changes, before it arranges anything; only then, so that it is not polished
// more often than it would be (it gives up after a few polishes in a row).
Repeater {
    id: repeater

    property bool rowsGone: false
    // A layout's size signals come before it arranges its rows. Held here, it goes with this
    // repeater (a Repeater's own children would be its delegate).
    property Connections sizeWatch: Connections {
        target: repeater.parent
        function onWidthChanged() { repeater.settle() }
        function onHeightChanged() { repeater.settle() }
    }

    function settle() {
        if (!repeater.rowsGone)
            return
        repeater.rowsGone = false
        const layout = repeater.parent
        if (layout)
            layout.ensurePolished()
    }

    onItemRemoved: repeater.rowsGone = true
}
