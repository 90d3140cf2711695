import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import OrvelId.Ui

// The effect of a BackdropBlur, which loads it only where shader effects are drawn.
Item {
    id: backdrop

    property Item source
    property real sigma: 20
    property real radius: 16
    // How often the blur follows a source that keeps moving (a drifting backdrop); 0: at every
    // change. Each pass re-renders the source and blurs it again, the costliest thing on an
    // idle page; a soft backdrop looks the same re-blurred once a second. Paused while the
    // window is inactive or the user idle, when nothing behind it drifts.
    property int refreshMs: 0
    readonly property bool active: Effects.available(backdrop) && !!backdrop.source
                                   && width > 0 && height > 0

    function place() {
        if (!backdrop.source)
            return
        const p = backdrop.mapToItem(backdrop.source, 0, 0)
        const was = grab.sourceRect
        if (was.x === p.x && was.y === p.y && was.width === backdrop.width
                && was.height === backdrop.height)
            return
        grab.sourceRect = Qt.rect(p.x, p.y, backdrop.width, backdrop.height)
        if (!grab.live)
            grab.scheduleUpdate()
    }

    onWidthChanged: place()
    onHeightChanged: place()
    onSourceChanged: place()
    Component.onCompleted: place()

    ShaderEffectSource {
        id: grab
        anchors.fill: parent
        sourceItem: backdrop.active ? backdrop.source : null
        live: backdrop.refreshMs <= 0
        hideSource: false
        visible: false
    }
    FastBlur {
        id: blurred
        anchors.fill: parent
        source: grab
        radius: Math.min(64, backdrop.sigma * 2)
        visible: false
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: backdrop.radius
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        visible: backdrop.active
        source: blurred
        maskSource: mask
    }
    Timer {
        interval: Math.max(1, backdrop.refreshMs)
        repeat: true
        running: backdrop.refreshMs > 0 && backdrop.active && backdrop.visible
                 && backdrop.Window.active && !UserActivity.idle
        onTriggered: grab.scheduleUpdate()
        // Once more as it stops, so the blur shows where the backdrop came to rest.
        onRunningChanged: if (!running && backdrop.active) grab.scheduleUpdate()
    }
    // Follows moves of the box inside the window (scrolling, resizing of a parent).
    Timer {
        interval: 50
        repeat: true
        running: backdrop.active && backdrop.visible
        onTriggered: backdrop.place()
    }
}
