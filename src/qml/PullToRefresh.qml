import QtQuick

// Asks for a reload when its list is pulled down past its top and let go. Measured from the
// list's own top (its header included), so a list scrolled anywhere else never reloads.
Item {
    id: pull

    required property Flickable flickable
    // How far past the top the list has to be pulled.
    property real threshold: 72

    signal refresh()

    visible: false

    Connections {
        target: pull.flickable
        function onDragEnded() {
            if (pull.enabled && pull.flickable.verticalOvershoot < -pull.threshold)
                pull.refresh()
        }
    }
}
